#pragma once

// The bridge's own record of agent client sessions and recent tool calls. Plain data and list
// operations; the caller holds the lock that guards an McpActivity.

#include "common/json.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vd {

/** At most this many sessions are listed; the earliest added goes first. */
inline constexpr std::size_t max_listed_sessions = 20;
/** At most this many call records are kept, newest first. */
inline constexpr std::size_t max_recent_calls = 50;

/** How a tool call went. */
enum class CallOutcome {
    Running,
    Ok,
    Error,
    Refused,
};

/** The outcome's text in the status: "running", "ok", "error" or "refused". */
char const* outcome_text(CallOutcome outcome);

/** One agent client session as the bridge saw it. */
struct ClientSession {
    std::string full_id; // never sent to the interface
    std::string id;      // the first 8 characters of full_id
    std::optional<std::string> client;
    std::int64_t connected_at_ms { 0 };
    std::int64_t last_seen_ms { 0 };
};

/** One tool call. */
struct ToolCallRecord {
    std::string tool;
    std::optional<std::string> client;
    std::uint64_t seq { 0 };
    std::int64_t at_ms { 0 };
    CallOutcome outcome { CallOutcome::Running };
};

/** Sessions in the order first seen, recent calls newest first, and the last record number. */
struct McpActivity {
    std::vector<ClientSession> sessions;
    std::deque<ToolCallRecord> recent;
    std::uint64_t seq { 0 };
};

/** Whether the session was added by `touch_session`. */
enum class SessionSeen {
    Known,
    New,
};

/** Marks a session as seen now; a new one is appended and the list trimmed to 20. */
SessionSeen touch_session(McpActivity& activity, std::string const& full_id, std::int64_t now_ms);

/** Stores a session's client label; answers whether it changed. Unknown sessions are left alone. */
bool set_session_client(McpActivity& activity, std::string const& full_id, std::string const& label);

/** The session's label, or none for an unknown session or one without a label. */
std::optional<std::string> session_client(McpActivity const& activity, std::string const& full_id);

/** Removes every session with this full id. */
void remove_session(McpActivity& activity, std::string const& full_id);

/** Adds a record at the front, keeps the newest 50, and answers its number. */
std::uint64_t push_recent_call(McpActivity& activity, std::string tool, std::optional<std::string> client, std::int64_t at_ms, CallOutcome outcome);

/** Sets the outcome of a kept record; a record already dropped changes nothing. */
void set_call_outcome(McpActivity& activity, std::uint64_t seq, CallOutcome outcome);

/** The first `count` characters (code points, not bytes) of a UTF-8 text. */
std::string first_characters(std::string const& text, std::size_t count);

/** The sessions as the status lists them: newest `lastSeenMs` first, ties in list order. */
Json sessions_json(McpActivity const& activity);

/** The records as the status lists them, newest first. */
Json recent_json(McpActivity const& activity);

/** One kept record as a status change carries it (with its number), or null once it was dropped. */
Json call_json(McpActivity const& activity, std::uint64_t seq);

}
