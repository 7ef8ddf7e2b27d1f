#pragma once

// The agent bridge's shared state: token, pause flag, registered tools, pending tool calls,
// activity and the server's error. Shared by the bridge commands, the server and its sessions.
// No method holds two of its locks at once, and events go out after the lock is released.

#include "common/json.h"
#include "mcp/relay.h"
#include "mcp_activity/activity.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace vd {

class App;

/** The endpoint's loopback address. */
inline constexpr char const* mcp_host = "127.0.0.1";
/** The endpoint's TCP port. */
inline constexpr std::uint16_t mcp_port = 47821;
/** The endpoint's path. */
inline constexpr char const* mcp_path = "/mcp";
/** How long a tool call waits for the page's answer. */
inline constexpr std::chrono::milliseconds mcp_reply_timeout { 30000 };

/** What the bridge runs with; the product uses the defaults, tests inject their own. */
struct McpOptions {
    std::uint16_t port { mcp_port };
    std::chrono::milliseconds reply_timeout { mcp_reply_timeout };
    // A session idle this long is closed; none: it lives until its client ends it, the token is
    // made anew or it is the longest idle of too many. An agent waits on its user for minutes at a
    // time, and agents do not all open a new session when theirs is gone.
    std::optional<std::chrono::milliseconds> session_idle {};
    std::function<std::int64_t()> now_ms {}; // the wall clock in ms; empty = the system clock
    std::function<std::chrono::steady_clock::time_point()> steady_now {}; // sessions' idle time; empty = the steady clock
    std::chrono::milliseconds grant_timeout { mcp_grant_timeout }; // a granted call's wait for its answer after the grant
};

/** Milliseconds since the Unix epoch by the system clock; 0 before 1970. */
std::int64_t system_now_ms();

/** What a waiting tool call receives. */
struct CallReply {
    Json value;
    // True when `value` was already read as a tool result and the call's record carries its
    // outcome; false for the page's raw answer, which the waiting call reads and records itself.
    bool finished { false };
};

/** An open reply slot taken out for an answer, with the number of its call's record. */
struct OpenReply {
    std::promise<CallReply> slot;
    std::uint64_t seq { 0 };
    CallOrigin origin;
    // Set once the page may commit the call's change; from then on only its answer ends the wait.
    std::optional<std::chrono::steady_clock::time_point> granted_at;
};

/** What became of a call whose reply timeout passed. */
struct Expiry {
    enum class Kind {
        Expired,   // neither answered nor granted: removed, and never granted from now on
        Answering, // already taken by its answer, which is on its way
        Granted,   // granted: its answer is waited for until `granted_at` plus the grant timeout
    } kind;
    std::chrono::steady_clock::time_point granted_at {};
};

/** The bridge state shared by the commands, the server and its sessions; never replaced. */
class McpState {
public:
    McpState(App& app, std::string token, bool paused, McpOptions options = {});

    App& app() const { return m_app; }
    McpOptions const& options() const { return m_options; }
    std::int64_t now_ms() const;

    /** The bearer token. */
    std::string token() const;
    void set_token(std::string token);

    /** The registered tool definitions (a JSON array; empty until registered). */
    Json tools() const;
    /** Stores the page's tool definitions; calls waiting for them go on. */
    void set_tools(Json tools);
    bool tools_registered() const;
    enum class ToolsWait { Registered, TimedOut, Stopped };
    /** Waits until the page has registered its tools, at most `timeout`, or until the server stops. */
    ToolsWait wait_for_tools(std::chrono::milliseconds timeout);

    /** The stored server error; none while running. */
    std::optional<std::string> server_error() const;
    void set_server_error(std::string text);

    bool paused() const { return m_paused.load(); }
    void set_paused(bool paused) { m_paused.store(paused); }

    /** The next tool-call id: 1 for the first call, never reused. */
    std::uint64_t take_request_id() { return m_next_request_id.fetch_add(1); }
    /** Opens a reply slot under `id` for the call recorded as `seq`; the future breaks when the slot is dropped unanswered. */
    std::future<CallReply> open_reply(std::uint64_t id, std::uint64_t seq, CallOrigin origin = {});
    /**
     * Lets the page commit call `id`'s change: true while the call is neither answered, timed
     * out nor cancelled, and from then on for that call (asking again answers true again).
     */
    bool grant_reply(std::uint64_t id);
    /** Ends the reply timeout of `id`: removes an ungranted slot, or tells that it is granted or being answered. */
    Expiry expire_reply(std::uint64_t id);
    /**
     * A client's cancel of its request `request_id` in `session`: an ungranted call is answered
     * at once as cancelled (and never granted); a granted one goes on. False when none matched.
     */
    bool cancel_call(std::string const& session, Json const& request_id);
    /** Fills and removes the slot of `id` with a raw answer; an unknown or late id is ignored. */
    void answer_reply(std::uint64_t id, Json value);
    /** Removes the slot of `id` to fill it elsewhere; nullopt when it is unknown or gone. */
    std::optional<OpenReply> take_reply(std::uint64_t id);
    /** Removes the slot of `id` without a value; false when it was already taken or answered. */
    bool drop_reply(std::uint64_t id);
    /** Drops every open slot, so waiting calls end at once. */
    void drop_all_replies();
    /** Fills every open slot with `value`, so waiting calls end at once with that answer; a granted call's says its outcome is unknown. */
    void answer_all_replies(Json const& value);

    /** Records a session after a 2xx answer, or removes it after a DELETE; emits as 7.102 says. */
    void track_session(std::string const& full_id, bool closed);
    /** Stores the session's client label when given; answers the session's label. */
    std::optional<std::string> note_client(std::string const& full_id, std::optional<std::string> const& label);
    /** Records a call that starts ("running") or is refused; answers its number. Emits. */
    std::uint64_t record_call(std::string const& tool, std::optional<std::string> const& client, CallOutcome outcome);
    /** Records a call that starts ("running") without emitting: the caller sends `call_change` with its request. */
    std::uint64_t start_call(std::string const& tool, std::optional<std::string> const& client);
    /** Sets a record's final outcome. Emits, also when the record is gone. */
    void finish_call(std::uint64_t seq, CallOutcome outcome);
    /** Sets a record's final outcome without emitting: the caller hands the page `call_change` itself. */
    void settle_call(std::uint64_t seq, CallOutcome outcome);
    /** Forgets every listed session (the records stay). */
    void clear_sessions();

    /** The status as the interface reads it; `seq` is the newest record's number. */
    Json status_snapshot() const;
    /** Emits "mcp-status" with a fresh snapshot. */
    void emit_status() const;
    /**
     * Emits "mcp-status" with the status less its record list and with the one record that
     * changed under `call` (null once dropped): a call's start and end would otherwise carry
     * all 50 records twice per call. The page keeps the list and asks for a snapshot when a
     * record number is skipped.
     */
    void emit_call(std::uint64_t seq) const;
    /** The change that `emit_call` sends. */
    Json call_change(std::uint64_t seq) const;

    /** How long the page's recent answers took, which sets how long a waiting call polls. */
    AnswerPace& answer_pace() { return m_answer_pace; }

    /** The endpoint as clients are configured with it. */
    std::string url() const;

    /** Installs how the running server is stopped; false when a stop was already asked for. */
    bool set_server_stopper(std::function<void()> stopper);
    /** Ends every waiting call, then stops the server if one runs and waits until it has. */
    void stop_server();

private:
    App& m_app;
    McpOptions m_options;

    mutable std::shared_mutex m_token_lock;
    std::string m_token;

    mutable std::shared_mutex m_tools_lock;
    Json m_tools = Json::array();
    bool m_tools_registered { false };
    bool m_tools_wait_ended { false }; // the server stops: nobody waits for the tools any more
    std::condition_variable_any m_tools_registered_changed;

    mutable std::shared_mutex m_error_lock;
    std::optional<std::string> m_server_error;

    std::atomic<bool> m_paused;
    std::atomic<std::uint64_t> m_next_request_id { 1 };

    std::mutex m_pending_lock;
    std::map<std::uint64_t, OpenReply> m_pending;

    mutable std::mutex m_activity_lock;
    McpActivity m_activity;

    AnswerPace m_answer_pace;

    std::mutex m_stopper_lock;
    std::function<void()> m_stopper;
    bool m_stop_requested { false };
};

}
