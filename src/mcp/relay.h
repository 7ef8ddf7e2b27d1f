#pragma once

// Tool-call forwarding: the page registers its tool definitions, the server lists them, and
// every tools/call goes to the page as one "mcp-request" event whose answer comes back through
// `mcp_respond`, which answers the call's end status. The event carries its send time and the moment after which the page must not
// commit, so nothing lands after the agent was told the call failed. Every failure of the relay
// is a tool result marked as an error.

#include "common/json.h"
#include "common/result.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>

namespace vd {

class McpState;
struct CallReply;

/** Said to the agent while the user has paused it. */
inline constexpr char const* paused_text = "Vantrel Draw 側で Claude からの操作が止められています。ユーザーにアプリの「Claude と接続」から再開してもらってから、もう一度呼んでください";
/** Said when the page does not answer in time. */
inline constexpr char const* timeout_text = "アプリが 30 秒以内に応答しませんでした。アプリが起動しているか確認してください";
/** Said when the reply slot closed without an answer. */
inline constexpr char const* no_answer_text = "アプリが応答を返しませんでした";
/** Put before the reader's message when the page's answer is not a tool result. */
inline constexpr char const* unreadable_answer_prefix = "アプリの応答を解釈できません: ";
/** Put before the cause when the event cannot be sent. */
inline constexpr char const* forward_failed_prefix = "アプリへの転送に失敗しました: ";

/** A tool result with one text item and `isError` true. */
Json error_result(std::string const& message);

/** Reads a value as an MCP tool-call result; the reader's message when it does not fit. */
Result<Json> read_tool_result(Json const& value);

/** Checks a list of MCP tool records; the reader's message when one does not fit. */
Result<Json> read_tool_definitions(Json const& value);

/** Kept between the page's last moment to commit and the end of the core's wait, so an answer sent then still arrives. */
inline constexpr std::chrono::milliseconds answer_travel_margin { 1000 };

/**
 * The last wall-clock moment (epoch ms) at which the page may still commit a call sent at
 * `sent_at`: the wait less the travel margin, or less half the wait when the wait is that short,
 * so a shortened wait still leaves the page time to act.
 */
std::int64_t commit_deadline(std::int64_t sent_at, std::chrono::milliseconds reply_timeout);

/**
 * Waits for a call's answer at most `timeout`, polling it (and yielding the CPU between looks)
 * for the first `poll`, then asleep: an answer that comes while it polls is taken without waking
 * a sleeping thread, which costs ~0.2 ms here, a tenth of a call.
 */
std::future_status await_reply(std::future<CallReply>& reply, std::chrono::milliseconds timeout, std::chrono::microseconds poll);

/**
 * Learns from the last answers' waits how long a call polls for its answer: until well after
 * the slower ones, at most `longest_poll`, and not at all when the page answers slower than
 * that. An idle server costs no CPU, and a slow page none beyond its first calls' polls.
 */
class AnswerPace {
public:
    /** The longest poll, and the one used while nothing is known yet. */
    static constexpr std::chrono::microseconds longest_poll { 4000 };

    /** How long the next call polls. */
    std::chrono::microseconds next() const;
    /** Notes how long an answered call waited. */
    void note(std::chrono::nanoseconds waited);

private:
    static constexpr std::size_t kept = 16;
    mutable std::mutex m_lock;
    std::array<std::int64_t, kept> m_waits_us {};
    std::size_t m_count { 0 };
};

/**
 * Relays one call to the page and waits for its answer (at most the reply timeout). Records
 * the call in the activity and always answers a tool result.
 */
Json call_tool(McpState& state, std::string const& name, Json const& arguments, std::optional<std::string> const& client);

/**
 * Takes the page's answer to call `id` (`mcp_respond`): reads it as a tool result, records the
 * call's end and hands the result to the waiting call. Answers the end's status change (what
 * "mcp-status" would carry) for the page to apply itself, which spares a script evaluated in
 * the page per call; null when the call is unknown or already over (its end was announced).
 */
Json answer_call(McpState& state, std::uint64_t id, Json const& answer);

}
