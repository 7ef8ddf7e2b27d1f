#pragma once

// Tool-call forwarding: the page registers its tool definitions, the server lists them, and
// every tools/call goes to the page as one "mcp-request" event whose answer comes back through
// `mcp_respond`, which answers the call's end status. Before the page commits a change it asks
// for a grant (`mcp_grant`): only a call that is neither answered nor cancelled gets one, and a
// granted call is waited for until its answer comes, so the agent is never told that a change
// which lands has failed. Every failure of the relay is a tool result marked as an error.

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
inline constexpr char const* timeout_text = "アプリが 30 秒以内に答えられませんでした（処理に時間がかかっているか、アプリが止まっています）";
/** Said when a granted call's answer never came: its change may or may not have landed. */
inline constexpr char const* unknown_outcome_text = "変更が反映されたか分かりません。get_document で確かめてください";
/** Answered to a call its client cancelled before it was granted; nobody may be listening. */
inline constexpr char const* cancelled_text = "クライアントが呼び出しを取り消しました。何も変更されていません";
/** How long a granted call waits for the page's answer after its grant. */
inline constexpr std::chrono::milliseconds mcp_grant_timeout { 120000 };
/** Why a window whose MCP port is not bound does not change the token: another instance serves with it. */
inline constexpr char const* not_serving_text = "このウィンドウでは Claude との接続が動いていません。接続が動いているウィンドウで作り直すか、アプリを起動し直してください";
/** Said when the reply slot closed without an answer. */
inline constexpr char const* no_answer_text = "アプリが応答を返しませんでした";
/** Put before the reader's message when the page's answer is not a tool result. */
inline constexpr char const* unreadable_answer_prefix = "アプリの応答を解釈できません: ";
/** Put before the cause when the event cannot be sent. */
inline constexpr char const* forward_failed_prefix = "アプリへの転送に失敗しました: ";

/** A tool result with one text item and `isError` true. */
Json error_result(std::string const& message);

/** Reads a value as an MCP tool-call result; the reader's message when it does not fit. */
Result<Json> read_tool_result(Json value);

/** Checks a list of MCP tool records; the reader's message when one does not fit. */
Result<Json> read_tool_definitions(Json const& value);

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

/** Who sent a call: its session and its JSON-RPC id, which a cancel names. */
struct CallOrigin {
    std::string session;
    Json request_id;
};

/**
 * Relays one call to the page and waits for its answer: at most the reply timeout, or, once the
 * page was granted a change, until the answer comes (at most the grant timeout after the grant).
 * Records the call in the activity and always answers a tool result.
 */
Json call_tool(McpState& state, std::string const& name, Json const& arguments, std::optional<std::string> const& client, CallOrigin origin = {});

/**
 * Takes the page's answer to call `id` (`mcp_respond`): reads it as a tool result, records the
 * call's end and hands the result to the waiting call. Answers the end's status change (what
 * "mcp-status" would carry) for the page to apply itself, which spares a script evaluated in
 * the page per call; null when the call is unknown or already over (its end was announced).
 */
Json answer_call(McpState& state, std::uint64_t id, Json answer);

/**
 * The page's answer with `text` as its first content item's text, for an answer whose long text
 * came apart from it; the answer as it is when that item is not a text item.
 */
Json with_long_text(Json const& answer, std::string const& text);

/** The same, taking the text's buffer. */
Json with_long_text(Json const& answer, std::string&& text);

}
