#include "mcp/relay.h"

#include "common/large_buffer.h"
#include "common/quoted_input.h"
#include "lib/app.h"
#include "mcp/call_stages.h"
#include "mcp/mcp_state.h"

#include <algorithm>

#include <sched.h>

namespace vd {

using json = Json;

json error_result(std::string const& message)
{
    return json { { "content", json::array({ json { { "type", "text" }, { "text", message } } }) }, { "isError", true } };
}

namespace {

char const* kind_name(json const& value)
{
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
        return "a number";
    case json::value_t::string:
        return "a string";
    case json::value_t::array:
        return "an array";
    case json::value_t::object:
        return "an object";
    default:
        return "an unexpected value";
    }
}

std::string wrong_kind(std::string const& where, json const& value, char const* expected)
{
    return where + ": expected " + expected + ", found " + kind_name(value);
}

// A key that must hold a string.
std::optional<std::string> require_string(json const& object, char const* key, std::string const& where)
{
    auto it = object.find(key);
    if (it == object.end())
        return where + ": missing field `" + key + "`";
    if (!it->is_string())
        return wrong_kind(where + "." + key, *it, "a string");
    return std::nullopt;
}

// A key that may be absent (or null) but otherwise holds the given kind.
std::optional<std::string> optional_kind(json const& object, char const* key, std::string const& where, json::value_t kind, char const* expected)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null() || it->type() == kind)
        return std::nullopt;
    return wrong_kind(where + "." + key, *it, expected);
}

// One content item of MCP's tool-call result.
std::optional<std::string> check_content(json const& item, std::string const& where)
{
    if (!item.is_object())
        return wrong_kind(where, item, "an object");
    if (auto fault = require_string(item, "type", where))
        return fault;
    auto const& type = item["type"].get_ref<std::string const&>();
    if (type == "text")
        return require_string(item, "text", where);
    if (type == "image" || type == "audio") {
        if (auto fault = require_string(item, "data", where))
            return fault;
        return require_string(item, "mimeType", where);
    }
    if (type == "resource") {
        auto it = item.find("resource");
        if (it == item.end())
            return where + ": missing field `resource`";
        if (!it->is_object())
            return wrong_kind(where + ".resource", *it, "an object");
        return require_string(*it, "uri", where + ".resource");
    }
    if (type == "resource_link") {
        if (auto fault = require_string(item, "uri", where))
            return fault;
        return require_string(item, "name", where);
    }
    return where + ".type: unknown content type \"" + quoted_input(type) + "\"";
}

}

Result<json> read_tool_result(json value)
{
    if (!value.is_object())
        return make_error(wrong_kind("result", value, "an object"));
    auto content = value.find("content");
    if (content == value.end())
        return make_error("result: missing field `content`");
    if (!content->is_array())
        return make_error(wrong_kind("result.content", *content, "an array"));
    for (std::size_t i = 0; i < content->size(); ++i) {
        if (auto fault = check_content((*content)[i], "result.content[" + std::to_string(i) + "]"))
            return make_error(*fault);
    }
    if (auto fault = optional_kind(value, "isError", "result", json::value_t::boolean, "a boolean"))
        return make_error(*fault);
    if (auto fault = optional_kind(value, "structuredContent", "result", json::value_t::object, "an object"))
        return make_error(*fault);
    if (auto fault = optional_kind(value, "_meta", "result", json::value_t::object, "an object"))
        return make_error(*fault);

    // The result as read: the known keys, unknown ones left behind. Taken, not copied: the
    // text of a large document's view is tens of megabytes.
    json result { { "content", std::move(*content) } };
    for (char const* key : { "structuredContent", "isError", "_meta" }) {
        auto it = value.find(key);
        if (it != value.end() && !it->is_null())
            result[key] = std::move(*it);
    }
    return result;
}

Result<json> read_tool_definitions(json const& value)
{
    if (!value.is_array())
        return make_error(wrong_kind("tools", value, "an array"));
    for (std::size_t i = 0; i < value.size(); ++i) {
        std::string where = "tools[" + std::to_string(i) + "]";
        auto const& tool = value[i];
        if (!tool.is_object())
            return make_error(wrong_kind(where, tool, "an object"));
        if (auto fault = require_string(tool, "name", where))
            return make_error(*fault);
        auto schema = tool.find("inputSchema");
        if (schema == tool.end())
            return make_error(where + ": missing field `inputSchema`");
        if (!schema->is_object())
            return make_error(wrong_kind(where + ".inputSchema", *schema, "an object"));
        for (char const* key : { "title", "description" }) {
            if (auto fault = optional_kind(tool, key, where, json::value_t::string, "a string"))
                return make_error(*fault);
        }
        for (char const* key : { "annotations", "outputSchema", "_meta" }) {
            if (auto fault = optional_kind(tool, key, where, json::value_t::object, "an object"))
                return make_error(*fault);
        }
        if (auto fault = optional_kind(tool, "icons", where, json::value_t::array, "an array"))
            return make_error(*fault);
    }
    return value;
}

namespace {

// The page's answer as the agent gets it: the tool result as read, or an error saying why not.
json read_answer(json answer)
{
    auto read = read_tool_result(std::move(answer));
    return read ? std::move(*read) : error_result(unreadable_answer_prefix + read.error());
}

CallOutcome outcome_of(json const& result) { return result.value("isError", false) ? CallOutcome::Error : CallOutcome::Ok; }

}

std::future_status await_reply(std::future<CallReply>& reply, std::chrono::milliseconds timeout, std::chrono::microseconds poll)
{
    using clock = std::chrono::steady_clock;
    auto const start = clock::now();
    auto const end = start + timeout;
    auto const poll_end = std::min<clock::time_point>(start + poll, end);
    while (clock::now() < poll_end) {
        if (reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            return std::future_status::ready;
        sched_yield();
    }
    return reply.wait_until(end);
}

std::chrono::microseconds AnswerPace::next() const
{
    using std::chrono::microseconds;
    std::array<std::int64_t, kept> waits;
    std::size_t count;
    {
        std::lock_guard lock(m_lock);
        waits = m_waits_us;
        count = std::min(m_count, kept);
    }
    if (count < kept / 2)
        return longest_poll;
    std::sort(waits.begin(), waits.begin() + static_cast<std::ptrdiff_t>(count));
    // A page slower than the longest poll is not polled for; otherwise the poll lasts until well
    // after the slower answers.
    if (microseconds(waits[count / 4]) > longest_poll)
        return microseconds(0);
    auto const slow = microseconds(waits[count * 3 / 4]);
    return std::min(longest_poll, std::max(slow + slow / 2, microseconds(1000)));
}

void AnswerPace::note(std::chrono::nanoseconds waited)
{
    std::lock_guard lock(m_lock);
    m_waits_us[m_count % kept] = std::chrono::duration_cast<std::chrono::microseconds>(waited).count();
    ++m_count;
}

json call_tool(McpState& state, std::string const& name, json const& arguments, std::optional<std::string> const& client, CallOrigin origin)
{
    if (state.paused()) {
        state.record_call(quoted_input(name), client, CallOutcome::Refused);
        return error_result(paused_text);
    }
    // The status panel lists the name as given; a name of any length stays one short line there.
    auto seq = state.start_call(quoted_input(name), client);
    // An agent that connects while the window is still starting may call before the page listens:
    // the call waits for the page's tools instead of going to no one, within the same 30 s.
    using clock = std::chrono::steady_clock;
    auto const budget = state.options().reply_timeout;
    auto left = budget;
    if (!state.tools_registered()) {
        auto const arrived = clock::now();
        auto const wait = state.wait_for_tools(budget);
        if (wait != McpState::ToolsWait::Registered) {
            auto result = error_result(wait == McpState::ToolsWait::TimedOut ? timeout_text : no_answer_text);
            state.finish_call(seq, outcome_of(result));
            return result;
        }
        auto const waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - arrived);
        left = std::max(std::chrono::milliseconds(1), budget - waited);
    }
    auto id = state.take_request_id();
    auto reply = state.open_reply(id, seq, std::move(origin));

    json result;
    bool sent = true;
    // How long this call's answer is polled for: while it may come, and as long again after it
    // for an agent's next call, the main loop stays awake too.
    auto const pace = state.answer_pace().next();
    try {
        json request { { "id", id }, { "name", name }, { "arguments", arguments.is_object() ? arguments : json::object() } };
        if (call_stages_on())
            request["stages"] = true;
        auto start = state.call_change(seq);
        mark_call_stage(CallStage::StartRecorded);
        // The start's status and the request reach the page in one delivery, the status first.
        state.app().shell().emit_together({ { "mcp-status", std::move(start) }, { "mcp-request", std::move(request) } });
        mark_call_stage(CallStage::RequestQueued);
        if (pace.count() > 0)
            state.app().shell().stay_awake(2 * pace);
    } catch (std::exception const& e) {
        state.drop_reply(id);
        result = error_result(forward_failed_prefix + std::string(e.what()));
        sent = false;
    }
    if (sent) {
        // A slot already taken is being answered right now: that answer is waited for.
        auto const waiting = std::chrono::steady_clock::now();
        auto status = await_reply(reply, left, pace);
        if (status == std::future_status::ready)
            state.answer_pace().note(std::chrono::steady_clock::now() - waiting);
        bool answered = status == std::future_status::ready;
        if (!answered) {
            // Whether the page may still change anything is decided here, once, under the slots' lock.
            auto expiry = state.expire_reply(id);
            if (expiry.kind == Expiry::Kind::Expired) {
                result = error_result(timeout_text);
            } else if (expiry.kind == Expiry::Kind::Answering) {
                answered = true;
            } else if (reply.wait_until(expiry.granted_at + state.options().grant_timeout) == std::future_status::ready || !state.drop_reply(id)) {
                answered = true;
            } else {
                result = error_result(unknown_outcome_text);
            }
        }
        if (answered) {
            try {
                auto answer = reply.get();
                mark_call_stage(CallStage::Woken);
                // The page's own answer was recorded, and its status handed back, where it arrived.
                if (answer.finished)
                    return std::move(answer.value);
                result = read_answer(std::move(answer.value));
            } catch (std::future_error const&) {
                result = error_result(no_answer_text);
            }
        }
    }
    state.finish_call(seq, outcome_of(result));
    return result;
}

json with_long_text(json const& answer, std::string const& text)
{
    // A buffer of huge pages: a plain copy of a view of tens of megabytes faults page by page.
    std::string copy;
    reserve_large(copy, text.size());
    copy.append(text);
    return with_long_text(answer, std::move(copy));
}

json with_long_text(json const& answer, std::string&& text)
{
    json joined = answer;
    if (!joined.is_object())
        return joined;
    auto content = joined.find("content");
    if (content == joined.end() || !content->is_array() || content->empty())
        return joined;
    auto& first = (*content)[0];
    if (first.is_object() && first.value("type", json()) == "text")
        first["text"] = std::move(text);
    return joined;
}

json answer_call(McpState& state, std::uint64_t id, json answer)
{
    auto result = read_answer(std::move(answer));
    auto open = state.take_reply(id);
    if (!open)
        return nullptr;
    // The record is final before the agent hears the answer, so a status read after it agrees.
    state.settle_call(open->seq, outcome_of(result));
    mark_call_stage(CallStage::AnswerHandedOver);
    open->slot.set_value(CallReply { std::move(result), true });
    return state.call_change(open->seq);
}

}
