/*
 * Keeps the MCP activity: a bounded list of client sessions found by full id, and a bounded list
 * of recent calls, newest first. Each call record gets a sequence number when it is pushed, by
 * which its outcome is set later and its JSON is looked up. A record trimmed off in between is
 * simply not found. Both lists are built into JSON for the status.
 */
#include "mcp_activity/activity.h"

#include <algorithm>

namespace vd {

using json = Json;

char const* outcome_text(CallOutcome outcome)
{
    switch (outcome) {
    case CallOutcome::Running:
        return "running";
    case CallOutcome::Ok:
        return "ok";
    case CallOutcome::Error:
        return "error";
    case CallOutcome::Refused:
        return "refused";
    }
    // Reached only for a value that none of the switch's cases name.
    return "error";
}

std::string first_characters(std::string const& text, std::size_t count)
{
    // Counts characters as UTF-8 sequences: for "é12" and a count of 2 it takes é's two bytes and
    // then '1', giving three bytes. Stray continuation bytes stay with the character before them.
    std::size_t end = 0;
    for (std::size_t taken = 0; end < text.size() && taken < count; ++taken) {
        ++end;
        // Continuation bytes belong to the character just started.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return text.substr(0, end);
}

SessionSeen touch_session(McpActivity& activity, std::string const& full_id, std::int64_t now_ms)
{
    for (auto& session : activity.sessions) {
        if (session.full_id == full_id) {
            session.last_seen_ms = now_ms;
            return SessionSeen::Known;
        }
    }
    // A new session's short id is its first 8 characters; its connected and last-seen times both
    // start at now.
    activity.sessions.push_back({ full_id, first_characters(full_id, 8), std::nullopt, now_ms, now_ms });
    // The earliest added goes, whatever its last activity.
    if (activity.sessions.size() > max_listed_sessions)
        activity.sessions.erase(activity.sessions.begin());
    return SessionSeen::New;
}

bool set_session_client(McpActivity& activity, std::string const& full_id, std::string const& label)
{
    for (auto& session : activity.sessions) {
        if (session.full_id != full_id)
            continue;
        // Answers true only when the label changed, so an unchanged label causes no update; an
        // unknown session answers false as well.
        if (session.client == label)
            return false;
        session.client = label;
        return true;
    }
    return false;
}

std::optional<std::string> session_client(McpActivity const& activity, std::string const& full_id)
{
    for (auto const& session : activity.sessions) {
        if (session.full_id == full_id)
            return session.client;
    }
    return std::nullopt;
}

void remove_session(McpActivity& activity, std::string const& full_id)
{
    std::erase_if(activity.sessions, [&](ClientSession const& session) { return session.full_id == full_id; });
}

std::uint64_t push_recent_call(McpActivity& activity, std::string tool, std::optional<std::string> client, std::int64_t at_ms, CallOutcome outcome)
{
    // Sequence numbers grow by one per call and are not handed out again, even after their records
    // are dropped.
    activity.seq += 1;
    activity.recent.push_front({ std::move(tool), std::move(client), activity.seq, at_ms, outcome });
    // The oldest records fall off the back; a later set_call_outcome for one of them finds
    // nothing.
    while (activity.recent.size() > max_recent_calls)
        activity.recent.pop_back();
    return activity.seq;
}

void set_call_outcome(McpActivity& activity, std::uint64_t seq, CallOutcome outcome)
{
    for (auto& record : activity.recent) {
        if (record.seq == seq) {
            record.outcome = outcome;
            return;
        }
    }
}

namespace {

// An absent text becomes JSON null rather than a missing field, so every item carries the same
// keys.
json optional_text(std::optional<std::string> const& text) { return text ? json(*text) : json(nullptr); }

// Builds the status lists field by field: the status goes out twice per tool call, and
// nlohmann's initializer lists copy every value (about four times slower for 50 records).
class ListBuilder {
public:
    // Reserved up front so that adding items does not reallocate and move the earlier records.
    explicit ListBuilder(std::size_t size) { m_list.get_ref<json::array_t&>().reserve(size); }

    json::object_t& add(std::size_t fields)
    {
        // The returned reference points into the array; it stays valid only while no add
        // reallocates, which the reserve prevents within the given size.
        auto& item = m_list.get_ref<json::array_t&>().emplace_back(json::object()).get_ref<json::object_t&>();
        item.reserve(fields);
        return item;
    }
    json take() { return std::move(m_list); }

private:
    json m_list = json::array();
};

}

json sessions_json(McpActivity const& activity)
{
    std::vector<ClientSession const*> order;
    for (auto const& session : activity.sessions)
        order.push_back(&session);
    // Most recently seen first; the sort is stable, so equal last-seen times keep the order they
    // were added in.
    std::stable_sort(order.begin(), order.end(), [](auto const* a, auto const* b) { return a->last_seen_ms > b->last_seen_ms; });
    ListBuilder list(order.size());
    for (auto const* session : order) {
        auto& item = list.add(4);
        item.emplace_back("id", session->id);
        item.emplace_back("client", optional_text(session->client));
        item.emplace_back("connectedAtMs", session->connected_at_ms);
        item.emplace_back("lastSeenMs", session->last_seen_ms);
    }
    return list.take();
}

json recent_json(McpActivity const& activity)
{
    ListBuilder list(activity.recent.size());
    for (auto const& record : activity.recent) {
        auto& item = list.add(4);
        item.emplace_back("atMs", record.at_ms);
        item.emplace_back("tool", record.tool);
        item.emplace_back("client", optional_text(record.client));
        item.emplace_back("outcome", outcome_text(record.outcome));
    }
    return list.take();
}

json call_json(McpActivity const& activity, std::uint64_t seq)
{
    // Looks the record up by seq, so a call already pushed out of the recent list answers null.
    for (auto const& record : activity.recent) {
        if (record.seq == seq) {
            return json { { "seq", record.seq }, { "atMs", record.at_ms }, { "tool", record.tool }, { "client", optional_text(record.client) },
                { "outcome", outcome_text(record.outcome) } };
        }
    }
    return nullptr;
}

}
