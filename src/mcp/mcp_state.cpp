/*
 * Holds the shared state of an MCP server run inside the app: the access token, the registered
 * tool list, a server error, the table of calls awaiting an answer, and session and call activity.
 * Each kind of state sits behind its own lock. Status events go to the shell only after the
 * activity lock is released, and they are built from data copied under that lock. A pending call
 * is opened with a promise whose future the caller waits on. A path that ends a call removes it
 * from the table under the lock, then fulfils or destroys its promise outside it. stop_server ends
 * tool waits and drops pending calls before running the stopper.
 */
#include "mcp/mcp_state.h"

#include "lib/app.h"
#include "mcp/mcp_files.h"

namespace vd {

using json = Json;

std::int64_t system_now_ms()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock set before the epoch gives a negative count; it is clamped to 0, so callers never
    // see a negative time.
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

McpState::McpState(App& app, std::string token, bool paused, McpOptions options)
    : m_app(app)
    , m_options(std::move(options))
    , m_token(std::move(token))
    , m_paused(paused)
{
}

// When the options carry a clock, it replaces the system clock for every timestamp and nowMs this
// state produces.
std::int64_t McpState::now_ms() const { return m_options.now_ms ? m_options.now_ms() : system_now_ms(); }

std::string McpState::token() const
{
    // The shared lock lets readers run together; the string is copied out, so the caller holds
    // nothing once the lock drops.
    std::shared_lock lock(m_token_lock);
    return m_token;
}

void McpState::set_token(std::string token)
{
    std::unique_lock lock(m_token_lock);
    m_token = std::move(token);
}

json McpState::tools() const
{
    std::shared_lock lock(m_tools_lock);
    return m_tools;
}

void McpState::set_tools(json tools)
{
    {
        std::unique_lock lock(m_tools_lock);
        m_tools = std::move(tools);
        m_tools_registered = true;
    }
    // The notify comes after the lock is released, so woken waiters can take the mutex at once and
    // see the registered flag.
    m_tools_registered_changed.notify_all();
}

bool McpState::tools_registered() const
{
    std::shared_lock lock(m_tools_lock);
    return m_tools_registered;
}

McpState::ToolsWait McpState::wait_for_tools(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_tools_lock);
    // The predicate guards against spurious wakeups; the wait ends on registration, on
    // stop_server, or on timeout.
    m_tools_registered_changed.wait_for(lock, timeout, [this] { return m_tools_registered || m_tools_wait_ended; });
    // Registration takes precedence if a stop also happened; TimedOut is returned only when
    // neither flag is set.
    if (m_tools_registered)
        return ToolsWait::Registered;
    return m_tools_wait_ended ? ToolsWait::Stopped : ToolsWait::TimedOut;
}

std::optional<std::string> McpState::server_error() const
{
    std::shared_lock lock(m_error_lock);
    return m_server_error;
}

void McpState::set_server_error(std::string text)
{
    std::unique_lock lock(m_error_lock);
    m_server_error = std::move(text);
}

std::future<CallReply> McpState::open_reply(std::uint64_t id, std::uint64_t seq, CallOrigin origin)
{
    OpenReply open;
    open.seq = seq;
    open.origin = std::move(origin);
    // The future is taken before the promise moves into the map; it stays bound to the promise
    // after the move.
    auto future = open.slot.get_future();
    std::lock_guard lock(m_pending_lock);
    m_pending.emplace(id, std::move(open));
    return future;
}

std::optional<OpenReply> McpState::take_reply(std::uint64_t id)
{
    std::lock_guard lock(m_pending_lock);
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return std::nullopt;
    // The entry is moved out before erase, so the promise survives removal.
    std::optional<OpenReply> taken(std::move(it->second));
    m_pending.erase(it);
    return taken;
}

bool McpState::grant_reply(std::uint64_t id)
{
    std::lock_guard lock(m_pending_lock);
    auto it = m_pending.find(id);
    if (it == m_pending.end())
        return false;
    // Only the first grant time is kept; later grants of the same id still return true.
    if (!it->second.granted_at)
        it->second.granted_at = std::chrono::steady_clock::now();
    return true;
}

Expiry McpState::expire_reply(std::uint64_t id)
{
    std::optional<OpenReply> dropped; // destroyed after the lock: the waiting side sees a broken promise
    std::lock_guard lock(m_pending_lock);
    auto it = m_pending.find(id);
    // An id no longer in the table was already taken by another path and is reported as Answering.
    if (it == m_pending.end())
        return { Expiry::Kind::Answering };
    // A granted call is never expired here; the grant time is returned so the caller can measure
    // from it.
    if (it->second.granted_at)
        return { Expiry::Kind::Granted, *it->second.granted_at };
    dropped.emplace(std::move(it->second));
    m_pending.erase(it);
    return { Expiry::Kind::Expired };
}

bool McpState::cancel_call(std::string const& session, json const& request_id)
{
    std::optional<OpenReply> cancelled;
    {
        std::lock_guard lock(m_pending_lock);
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            auto const& origin = it->second.origin;
            // A null request id never matches, so a cancel naming no request changes nothing.
            if (origin.session != session || origin.request_id != request_id || origin.request_id.is_null())
                continue;
            // A granted call cannot be cancelled; its entry stays and false is returned.
            if (it->second.granted_at)
                return false;
            cancelled.emplace(std::move(it->second));
            m_pending.erase(it);
            break;
        }
    }
    if (!cancelled)
        return false;
    // The reply is set outside the lock, so the woken waiter can reach the table without blocking.
    cancelled->slot.set_value(CallReply { error_result(cancelled_text), false });
    return true;
}

void McpState::answer_reply(std::uint64_t id, json value)
{
    // Unknown ids, or ids already taken, are ignored.
    if (auto open = take_reply(id))
        open->slot.set_value(CallReply { std::move(value), false });
}

bool McpState::drop_reply(std::uint64_t id)
{
    // Destroyed after the lock is released: the waiting side sees a broken promise.
    return take_reply(id).has_value();
}

void McpState::drop_all_replies()
{
    std::map<std::uint64_t, OpenReply> dropped;
    {
        std::lock_guard lock(m_pending_lock);
        // Swapping empties the table in one step under the lock; the promises are settled or
        // destroyed outside it.
        dropped.swap(m_pending);
    }
    // A granted call may have changed the document: its agent is told to look.
    for (auto& [id, open] : dropped) {
        // Ungranted entries are only destroyed when the map leaves scope, so their waiters see a
        // broken promise.
        if (open.granted_at)
            open.slot.set_value(CallReply { error_result(unknown_outcome_text), false });
    }
}

void McpState::answer_all_replies(json const& value)
{
    std::map<std::uint64_t, OpenReply> waiting;
    {
        std::lock_guard lock(m_pending_lock);
        waiting.swap(m_pending);
    }
    for (auto& [id, open] : waiting)
        open.slot.set_value(CallReply { open.granted_at ? error_result(unknown_outcome_text) : value, false });
}

void McpState::track_session(std::string const& full_id, bool closed)
{
    bool emit = false;
    {
        std::lock_guard lock(m_activity_lock);
        if (closed) {
            // Closing always emits, whether or not the session was known.
            remove_session(m_activity, full_id);
            emit = true;
        } else {
            // Only a first sighting emits; touching a known session just updates it.
            emit = touch_session(m_activity, full_id, now_ms()) == SessionSeen::New;
        }
    }
    if (emit)
        emit_status();
}

std::optional<std::string> McpState::note_client(std::string const& full_id, std::optional<std::string> const& label)
{
    bool changed = false;
    std::optional<std::string> client;
    {
        std::lock_guard lock(m_activity_lock);
        // Without a label this is a pure lookup, and nothing is emitted.
        if (label)
            changed = set_session_client(m_activity, full_id, *label);
        client = session_client(m_activity, full_id);
    }
    if (changed)
        emit_status();
    return client;
}

std::uint64_t McpState::record_call(std::string const& tool, std::optional<std::string> const& client, CallOutcome outcome)
{
    std::uint64_t seq = 0;
    {
        std::lock_guard lock(m_activity_lock);
        // The emit happens after the lock is released, using the sequence number from
        // push_recent_call.
        seq = push_recent_call(m_activity, tool, client, now_ms(), outcome);
    }
    emit_call(seq);
    return seq;
}

std::uint64_t McpState::start_call(std::string const& tool, std::optional<std::string> const& client)
{
    std::lock_guard lock(m_activity_lock);
    // Unlike record_call, this does not emit; finish_call emits once the outcome is set.
    return push_recent_call(m_activity, tool, client, now_ms(), CallOutcome::Running);
}

void McpState::finish_call(std::uint64_t seq, CallOutcome outcome)
{
    // settle_call updates without emitting; finish_call adds the emit.
    settle_call(seq, outcome);
    emit_call(seq);
}

void McpState::settle_call(std::uint64_t seq, CallOutcome outcome)
{
    std::lock_guard lock(m_activity_lock);
    set_call_outcome(m_activity, seq, outcome);
}

void McpState::clear_sessions()
{
    std::lock_guard lock(m_activity_lock);
    // Only sessions are cleared; recent calls and the sequence counter remain, and no status is
    // emitted.
    m_activity.sessions.clear();
}

std::string McpState::url() const { return std::string("http://") + mcp_host + ":" + std::to_string(m_options.port) + mcp_path; }

namespace {

// The status's keys before its record list (or the one record that changed).
// The token in force: a window that does not serve reads the file afresh, which the serving
// instance may have made anew since, so the registration it shows always works.
std::string token_in_force(McpState const& state, bool serving)
{
    if (serving)
        return state.token();
    // If there is no config path or the file gives no token, the in-memory token is used.
    auto path = config_file_path(state.app(), token_file_name);
    auto token = path ? read_token_file(*path) : std::nullopt;
    return token ? *token : state.token();
}

json status_head(McpState const& state, json sessions)
{
    auto error = state.server_error();
    // running is true exactly when there is no server error, and the token source follows the same
    // test.
    return json {
        { "url", state.url() },
        { "token", token_in_force(state, !error.has_value()) },
        { "running", !error.has_value() },
        { "error", error ? json(*error) : json(nullptr) },
        { "paused", state.paused() },
        { "sessions", std::move(sessions) },
    };
}

}

json McpState::status_snapshot() const
{
    json sessions;
    json recent;
    std::uint64_t seq = 0;
    {
        // Activity is copied under its lock; status_head takes the token and error locks only
        // after it is released.
        std::lock_guard lock(m_activity_lock);
        sessions = sessions_json(m_activity);
        recent = recent_json(m_activity);
        seq = m_activity.seq;
    }
    auto status = status_head(*this, std::move(sessions));
    status["recent"] = std::move(recent);
    status["seq"] = seq;
    status["nowMs"] = now_ms();
    return status;
}

void McpState::emit_status() const
{
    try {
        m_app.shell().emit("mcp-status", status_snapshot());
    } catch (...) {
        // A status that cannot be sent is dropped; the next change sends a fresh one.
    }
}

// Built like status_snapshot, but it carries the one call with this seq instead of the recent list
// and seq.
json McpState::call_change(std::uint64_t seq) const
{
    json sessions;
    json call;
    {
        std::lock_guard lock(m_activity_lock);
        sessions = sessions_json(m_activity);
        call = call_json(m_activity, seq);
    }
    auto change = status_head(*this, std::move(sessions));
    change["call"] = std::move(call);
    change["nowMs"] = now_ms();
    return change;
}

void McpState::emit_call(std::uint64_t seq) const
{
    try {
        m_app.shell().emit("mcp-status", call_change(seq));
    } catch (...) {
        // Dropped like a status; the page notices the missing number with the next call.
    }
}

bool McpState::set_server_stopper(std::function<void()> stopper)
{
    std::lock_guard lock(m_stopper_lock);
    // Once a stop has been requested, new stoppers are refused with false, because stop_server
    // will not run again to call them.
    if (m_stop_requested)
        return false;
    m_stopper = std::move(stopper);
    return true;
}

void McpState::stop_server()
{
    std::function<void()> stopper;
    {
        std::lock_guard lock(m_stopper_lock);
        m_stop_requested = true;
        // The stopper is moved out so it runs at most once, and outside the lock.
        stopper = std::move(m_stopper);
    }
    {
        std::unique_lock lock(m_tools_lock);
        m_tools_wait_ended = true;
    }
    m_tools_registered_changed.notify_all();
    // Calls that are still pending are dropped before the server stops; granted ones get the
    // unknown-outcome error.
    drop_all_replies();
    if (stopper)
        stopper();
}

}
