/*
 * Serves the MCP endpoint over HTTP: handle checks the bearer token, route checks the path, Host
 * and Origin and dispatches POST and DELETE, and handle_post turns one JSON-RPC message into a
 * transport failure, a 202, or a JSON reply. A session starts only with an initialize request sent
 * without an Mcp-Session-Id header; its id is a random version-4 UUID kept in m_sessions with a
 * client label and a last-used time, all guarded by m_sessions_lock. Each later request must name
 * a live session, which refreshes its idle clock; sessions idle past the configured limit are
 * dropped when used or at the next initialize. Successful responses are reported to McpState
 * through track_session, and tool calls go to call_tool with the session and request id.
 */
#include "mcp/mcp_service.h"

#include "common/quoted_input.h"
#include "mcp/call_stages.h"
#include "mcp/guards.h"
#include "mcp/mcp_files.h"
#include "mcp/mcp_state.h"
#include "mcp/relay.h"
#include "mcp/response_text.h"
#include "mcp_activity/activity.h"

#include <algorithm>

namespace vd {

using json = Json;

namespace {

// JSON-RPC error codes.
constexpr int parse_error = -32700;
// -32000 and -32001 lie in the range JSON-RPC 2.0 leaves to servers.
constexpr int invalid_request = -32600;
constexpr int method_not_found = -32601;
constexpr int invalid_params = -32602;
constexpr int transport_error = -32000;
constexpr int session_not_found = -32001;

json rpc_error(json const& id, int code, std::string const& message)
{
    return json { { "jsonrpc", "2.0" }, { "id", id }, { "error", { { "code", code }, { "message", message } } } };
}

json rpc_result(json const& id, json result) { return json { { "jsonrpc", "2.0" }, { "id", id }, { "result", std::move(result) } }; }

HttpResponse json_response(int status, json const& body)
{
    HttpResponse response;
    response.status = status;
    response.body = response_text(body);
    response.content_type = "application/json";
    return response;
}

// Transport failures carry a null id because the message may not have been read; the status is the
// HTTP status of the whole response.
HttpResponse transport_failure(int status, int code, std::string const& message) { return json_response(status, rpc_error(nullptr, code, message)); }

// Exact string match against each supported version.
bool is_supported_version(std::string const& version)
{
    for (char const* known : supported_protocol_versions) {
        if (version == known)
            return true;
    }
    return false;
}

// A later request may name its protocol version; one we do not speak is refused.
std::optional<HttpResponse> check_protocol_version(HttpRequest const& request)
{
    // A request without the header is accepted; only a value outside the list is refused, with the
    // supported versions listed comma-separated and the given value passed through quoted_input.
    auto version = request.header("mcp-protocol-version");
    if (!version || is_supported_version(*version))
        return std::nullopt;
    std::string supported;
    for (char const* known : supported_protocol_versions)
        supported += (supported.empty() ? "" : ", ") + std::string(known);
    return transport_failure(400, transport_error, "Bad Request: Unsupported protocol version: " + quoted_input(*version) + " (supported versions: " + supported + ")");
}

// The session id a request names, when its bytes may stand in a header.
std::optional<std::string> session_header(HttpRequest const& request)
{
    // An id whose bytes fail is_header_text counts as naming no session.
    auto id = request.header("mcp-session-id");
    if (!id || !is_header_text(*id))
        return std::nullopt;
    return id;
}

// A UUID (version 4) from the system's random source.
std::optional<std::string> new_session_id()
{
    // The dashes split the hex digits as 8-4-4-4 and the rest.
    auto hex = random_hex(16);
    if (!hex)
        return std::nullopt;
    std::string& h = *hex;
    // Position 12 is the UUID version digit.
    h[12] = '4';
    // Position 16 is the variant digit: its low two bits pick one of 8, 9, a or b, so its top bits
    // read 10; for example a random 'e' (14) gives 14 & 3 = 2, so 'a'.
    h[16] = "89ab"[std::stoi(h.substr(16, 1), nullptr, 16) & 3];
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

enum class MessageKind {
    Request,
    Notification,
    Response,
    Invalid,
};

// Order of checks decides the kind: {"jsonrpc":"2.0","id":1,"method":"x"} is a Request, the same
// without id a Notification, {"jsonrpc":"2.0","id":1,"result":{}} a Response. A null or fractional
// id makes the message Invalid.
MessageKind classify(json const& message)
{
    if (!message.is_object())
        return MessageKind::Invalid;
    auto version = message.find("jsonrpc");
    if (version == message.end() || *version != "2.0")
        return MessageKind::Invalid;
    auto id = message.find("id");
    bool has_id = id != message.end();
    if (has_id && !id->is_string() && !id->is_number_integer())
        return MessageKind::Invalid;
    auto method = message.find("method");
    if (method != message.end()) {
        if (!method->is_string())
            return MessageKind::Invalid;
        auto params = message.find("params");
        if (params != message.end() && !params->is_object() && !params->is_array())
            return MessageKind::Invalid;
        return has_id ? MessageKind::Request : MessageKind::Notification;
    }
    // A message with an id and either result or error (or both) counts as a response.
    if (has_id && (message.contains("result") || message.contains("error")))
        return MessageKind::Response;
    return MessageKind::Invalid;
}

// Calling classify first guarantees "method" is present and a string before it is compared.
bool is_initialize(json const& message) { return classify(message) == MessageKind::Request && message["method"] == "initialize"; }

// Params given as an array are read as an empty object, so only named parameters are ever used.
json params_of(json const& message)
{
    auto params = message.find("params");
    return params != message.end() && params->is_object() ? *params : json::object();
}

}

// A supported requested version is echoed back; any other falls back to the first supported
// version.
json server_info(std::string const& requested_version)
{
    return json {
        { "protocolVersion", is_supported_version(requested_version) ? requested_version : supported_protocol_versions[0] },
        { "capabilities", { { "tools", json::object() } } },
        { "serverInfo", { { "name", mcp_server_name }, { "version", mcp_server_version } } },
        { "instructions", mcp_instructions },
    };
}

McpService::McpService(std::shared_ptr<McpState> state)
    : m_state(std::move(state))
{
}

bool McpService::authorised(HttpRequest const& request) const { return bearer_matches(request.header("authorization"), m_state->token()); }

HttpResponse McpService::handle(HttpRequest const& request)
{
    // The token is checked before the path, so even an unknown path answers 401, with no body.
    if (!authorised(request)) {
        HttpResponse refused;
        refused.status = 401;
        return refused;
    }
    // For a fresh initialize the request has no session header, so the id is taken from the
    // response instead; that is how new sessions get tracked.
    auto session_id = session_header(request);
    auto response = route(request);
    if (!session_id)
        session_id = find_header(response.headers, "mcp-session-id");
    // An id taken from the response is checked too, since only header-safe ids are tracked.
    if (session_id && !is_header_text(*session_id))
        session_id.reset();
    // Every 2xx response is tracked, including a 202; DELETE passes true.
    if (session_id && response.status >= 200 && response.status <= 299)
        m_state->track_session(*session_id, request.method == "DELETE");
    return response;
}

HttpResponse McpService::route(HttpRequest const& request)
{
    // The path is checked before Host and Origin, so other paths get 404 whatever their Host.
    if (request.path != mcp_path)
        return text_response(404, "Not Found");
    if (auto refused = check_host(request.header("host")))
        return *refused;
    if (auto refused = check_origin(request.header("origin")))
        return *refused;
    if (request.method == "POST")
        return handle_post(request);
    if (request.method == "DELETE")
        return handle_delete(request);
    // No server-initiated stream: GET and every other method are not allowed.
    auto response = text_response(405, "Method Not Allowed");
    response.headers.emplace_back("Allow", "POST, DELETE");
    return response;
}

std::chrono::steady_clock::time_point McpService::steady_now() const
{
    auto const& clock = m_state->options().steady_now;
    // An injected clock in the options takes precedence over the steady clock.
    return clock ? clock() : std::chrono::steady_clock::now();
}

bool McpService::idle_too_long(Session const& session, std::chrono::steady_clock::time_point now) const
{
    auto const& idle = m_state->options().session_idle;
    // With no idle limit set, sessions never expire by idleness; the limit is exceeded only when
    // strictly passed.
    return idle && now - session.last_used > *idle;
}

// Returns true and refreshes last_used for a live session; an expired one is erased on the spot
// and reported as missing. The clock is read before taking the lock.
bool McpService::use_session(std::string const& session_id)
{
    auto now = steady_now();
    std::lock_guard lock(m_sessions_lock);
    auto it = m_sessions.find(session_id);
    if (it == m_sessions.end())
        return false;
    if (idle_too_long(it->second, now)) {
        m_sessions.erase(it);
        return false;
    }
    it->second.last_used = now;
    return true;
}

std::optional<std::string> McpService::session_label(std::string const& session_id)
{
    std::lock_guard lock(m_sessions_lock);
    auto it = m_sessions.find(session_id);
    return it == m_sessions.end() ? std::nullopt : it->second.client_label;
}

HttpResponse McpService::handle_post(HttpRequest const& request)
{
    // Parsing, batch refusal and classification all come before any session check, so a malformed
    // body gets 400 even without a session.
    auto message = parse_json(request.body);
    if (message.is_discarded())
        return transport_failure(400, parse_error, "Parse error: Invalid JSON");
    if (message.is_array())
        return transport_failure(400, invalid_request, "Invalid Request: batches are not supported");
    auto kind = classify(message);
    if (kind == MessageKind::Invalid)
        return transport_failure(400, invalid_request, "Invalid Request: not a JSON-RPC 2.0 message");

    auto session_id = session_header(request);
    // Tests that the raw header exists, not session_header: a present header with bad bytes is not
    // treated as missing and ends in the 404 below.
    if (!request.header("mcp-session-id")) {
        if (!is_initialize(message))
            return transport_failure(400, transport_error, "Bad Request: Mcp-Session-Id header is required");
        return initialize(message);
    }
    if (!session_id || !use_session(*session_id))
        return transport_failure(404, session_not_found, "Session not found");
    // The protocol version is only checked once the session is known to be live.
    if (auto refused = check_protocol_version(request))
        return *refused;
    // A cancellation whose requestId is neither a string nor an integer is ignored and still gets
    // 202.
    if (kind == MessageKind::Notification && message["method"] == "notifications/cancelled") {
        auto params = params_of(message);
        auto request_id = params.find("requestId");
        if (request_id != params.end() && (request_id->is_string() || request_id->is_number_integer()))
            m_state->cancel_call(*session_id, *request_id);
    }
    // Notifications and responses are accepted with 202 and no body.
    if (kind != MessageKind::Request) {
        HttpResponse accepted;
        accepted.status = 202;
        return accepted;
    }
    // An initialize inside an existing session is refused.
    if (is_initialize(message))
        return transport_failure(400, invalid_request, "Invalid Request: Server already initialized");

    auto body = answer(message, *session_id);
    use_session(*session_id); // a long tool call must not count as idle time
    return json_response(200, body);
}

HttpResponse McpService::initialize(json const& message)
{
    auto const& id = message["id"];
    auto params = params_of(message);
    auto version = params.find("protocolVersion");
    auto client = params.find("clientInfo");
    // Invalid initialize params are answered with HTTP 200 carrying a JSON-RPC error, and no
    // session is made.
    if (version == params.end() || !version->is_string())
        return json_response(200, rpc_error(id, invalid_params, "Invalid params: protocolVersion must be a string"));
    if (client == params.end() || !client->is_object() || !client->contains("name") || !(*client)["name"].is_string()
        || !client->contains("version") || !(*client)["version"].is_string())
        return json_response(200, rpc_error(id, invalid_params, "Invalid params: clientInfo must have a name and a version"));

    auto session_id = new_session_id();
    // A failure of the random source ends the handshake with 500.
    if (!session_id)
        return transport_failure(500, transport_error, "Internal error: no random session id");
    // Labels are shown in the status panel and kept with every call record: bounded in size.
    auto label = first_characters((*client)["name"].get_ref<std::string const&>(), max_client_info_characters) + " "
        + first_characters((*client)["version"].get_ref<std::string const&>(), max_client_info_characters);
    {
        auto now = steady_now();
        std::lock_guard lock(m_sessions_lock);
        // Idle sessions go first; if the map is still at max_live_sessions, the least recently
        // used one is evicted before the new one is added. For example, with a cap of 2 and
        // sessions last used at t=5 and t=9, the t=5 session is dropped.
        std::erase_if(m_sessions, [&](auto const& entry) { return idle_too_long(entry.second, now); });
        if (m_sessions.size() >= max_live_sessions) {
            auto longest_idle = std::min_element(m_sessions.begin(), m_sessions.end(),
                [](auto const& a, auto const& b) { return a.second.last_used < b.second.last_used; });
            m_sessions.erase(longest_idle);
        }
        m_sessions[*session_id] = Session { std::move(label), now };
    }
    auto response = json_response(200, rpc_result(id, server_info(version->get<std::string>())));
    response.headers.emplace_back("mcp-session-id", *session_id);
    return response;
}

json McpService::answer(json const& message, std::string const& session_id)
{
    // The id and a string method are guaranteed by classify having returned Request.
    auto const& id = message["id"];
    auto const& method = message["method"].get_ref<std::string const&>();
    auto params = params_of(message);
    if (method == "ping")
        return rpc_result(id, json::object());
    if (method == "tools/list") {
        m_state->note_client(session_id, session_label(session_id));
        return rpc_result(id, json { { "tools", m_state->tools() } });
    }
    if (method == "tools/call") {
        // The stage is marked before the params are validated, so an invalid call also reaches
        // Accepted.
        mark_call_stage(CallStage::Accepted);
        auto client = m_state->note_client(session_id, session_label(session_id));
        auto name = params.find("name");
        if (name == params.end() || !name->is_string())
            return rpc_error(id, invalid_params, "Invalid params: name must be a string");
        auto arguments = params.find("arguments");
        // Absent or null arguments become an empty object; any other non-object is refused.
        if (arguments != params.end() && !arguments->is_null() && !arguments->is_object())
            return rpc_error(id, invalid_params, "Invalid params: arguments must be an object");
        json given = arguments != params.end() && arguments->is_object() ? *arguments : json::object();
        // The origin carries the session and the JSON-RPC id of this call.
        return rpc_result(id, call_tool(*m_state, name->get<std::string>(), given, client, CallOrigin { session_id, id }));
    }
    // Any other method, including notifications sent with an id, gets "Method not found".
    return rpc_error(id, method_not_found, "Method not found");
}

HttpResponse McpService::handle_delete(HttpRequest const& request)
{
    // The order is: header required (400), live session (404), protocol version, then the session
    // is erased and 200 returned with no body; handle then tracks it with the DELETE flag.
    if (!request.header("mcp-session-id"))
        return transport_failure(400, transport_error, "Bad Request: Mcp-Session-Id header is required");
    auto session_id = session_header(request);
    if (!session_id || !use_session(*session_id))
        return transport_failure(404, session_not_found, "Session not found");
    if (auto refused = check_protocol_version(request))
        return *refused;
    {
        std::lock_guard lock(m_sessions_lock);
        m_sessions.erase(*session_id);
    }
    HttpResponse ended;
    ended.status = 200;
    return ended;
}

}
