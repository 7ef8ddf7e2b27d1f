#include "mcp/mcp_http.h"

#include "mcp/call_stages.h"
#include "mcp/httplib_support.h"
#include "mcp/mcp_service.h"
#include "mcp/mcp_state.h"
#include "mcp/request_bodies.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>

#include <sys/socket.h>

#include <httplib.h>

namespace vd {

namespace {

// httplib's default sets SO_REUSEPORT, which would let a second instance share the port and
// take half of the agent's requests. SO_REUSEADDR alone still refuses a second listener.
void exclusive_socket_options(socket_t sock)
{
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

HttpRequest to_request(httplib::Request const& from)
{
    HttpRequest request;
    request.method = from.method;
    request.path = from.path;
    request.body = from.body;
    for (auto const& [name, value] : from.headers) {
        // httplib adds these itself; they never came from the client.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        request.headers.emplace_back(name, value);
    }
    return request;
}

// Bodies up to this size are read before the bearer check refuses them.
constexpr std::uint64_t max_body_read_before_refusal = 64 * 1024;

// The Content-Length a request declares; none without the header or when it is not a number.
std::optional<std::uint64_t> declared_length(httplib::Request const& request)
{
    if (!request.has_header("Content-Length"))
        return std::nullopt;
    auto const text = request.get_header_value("Content-Length");
    std::uint64_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return length;
}

// Whether the request has no body or one of a known length up to max_body_read_before_refusal.
bool has_small_body(httplib::Request const& request)
{
    if (request.has_header("Transfer-Encoding"))
        return false;
    if (!request.has_header("Content-Length"))
        return true;
    auto length = declared_length(request);
    return length && *length <= max_body_read_before_refusal;
}

// What becomes of the connection once the answer on this thread is out. It ends after a refusal
// over a body left unread, and after a request whose body or method leaves the stream unreadable.
enum class AfterAnswer {
    Keep,
    Close,         // at once: a client without the token is not waited for
    DrainAndClose, // once what the client still sends has been read and dropped
};
thread_local AfterAnswer t_after_answer = AfterAnswer::Keep;

// Answers `status` without reading the rest of the body. httplib would read an unread body as
// the next request line, buffering all of it, and it ignores a "Connection: close" set here: the
// connection's reading side is shut once the answer is out (see end_refused_connection).
void refuse_unread(httplib::Response& response, int status)
{
    t_after_answer = status == 401 ? AfterAnswer::Close : AfterAnswer::DrainAndClose;
    response.status = status;
    if (status == 413)
        set_uncompressed_static_content(response, "Payload Too Large: a request body may hold at most 64 MiB", "text/plain; charset=utf-8");
}

// What a client still sends after its body was refused is read and dropped (bounded), so a
// client that sends its whole body before it reads, as fetch does, reads the answer rather than
// failing on a connection reset under its write. The answer says "Connection: close", so the
// client closes once it has read it and the drain ends there.
constexpr std::size_t refused_body_drain_bytes = std::size_t(128) << 20;
constexpr std::chrono::seconds refused_body_drain_time { 5 };

void drain_refused_body(int fd)
{
    auto const end = std::chrono::steady_clock::now() + refused_body_drain_time;
    std::size_t left = refused_body_drain_bytes;
    std::vector<char> buffer(1 << 16);
    while (left > 0) {
        auto const wait = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd ready { fd, POLLIN, 0 };
        if (wait <= 0 || ::poll(&ready, 1, static_cast<int>(wait)) <= 0)
            return;
        auto got = ::recv(fd, buffer.data(), std::min(buffer.size(), left), 0);
        if (got <= 0)
            return;
        left -= static_cast<std::size_t>(got);
    }
}

// Called by httplib after each answer is written. Shutting the reading side any earlier would
// make httplib take the connection for closed and drop the answer when the client had sent
// nothing past the headers; now the next read ends the connection.
void end_refused_connection(httplib::Request const& request, httplib::Response const&)
{
    mark_call_stage(CallStage::ResponseWritten);
    auto const after = std::exchange(t_after_answer, AfterAnswer::Keep);
    if (after == AfterAnswer::Keep)
        return;
    if (int fd = find_connection_socket(request); fd >= 0) {
        if (after == AfterAnswer::DrainAndClose)
            drain_refused_body(fd);
        ::shutdown(fd, SHUT_RD);
    }
}

// How long a kept-alive connection may idle, and what is announced: a second less, so a client
// never reuses a connection the server is closing.
constexpr time_t keep_alive_seconds = 5;
constexpr char const* keep_alive_announced = "timeout=4";

// Whether the request declares a body that nothing will read: httplib reads the bodies of POST,
// PUT, PATCH and of a DELETE with a length, and takes any other body for the next request line.
bool body_left_unread(httplib::Request const& request)
{
    auto const& method = request.method;
    if (method == "POST" || method == "PUT" || method == "PATCH")
        return false;
    if (request.has_header("Transfer-Encoding"))
        return true;
    if (method == "DELETE")
        return false;
    auto length = declared_length(request);
    return request.has_header("Content-Length") && (!length || *length > 0);
}

// Whether httplib's routing leaves the request unanswered by a handler (it answers 400 itself).
bool unrouted_method(std::string const& method)
{
    return method != "GET" && method != "HEAD" && method != "OPTIONS" && method != "POST" && method != "PUT" && method != "PATCH"
        && method != "DELETE";
}

// Run by httplib on every answer just before it is written. httplib's own Keep-Alive header names
// the idle limit itself and is sent even when the connection then ends, so it is replaced: the
// answer says "Connection: close" when the connection ends after it, and otherwise announces the
// idle limit a second short.
void announce_connection(httplib::Request const& request, httplib::Response& response)
{
    bool const closing = t_after_answer != AfterAnswer::Keep || response.get_header_value("Connection") == "close"
        || (request.version == "HTTP/1.0" && request.get_header_value("Connection") != "Keep-Alive");
    response.headers.erase("Keep-Alive");
    response.headers.erase("Connection");
    if (closing)
        response.set_header("Connection", "close");
    else
        response.set_header("Keep-Alive", keep_alive_announced);
}

void write_response(HttpResponse from, httplib::Response& to)
{
    to.status = from.status;
    for (auto const& [name, value] : from.headers)
        to.set_header(name, value);
    if (!from.content_type.empty())
        set_uncompressed_content(to, std::move(from.body), from.content_type.c_str());
}

}

std::string port_error_text(std::uint16_t port, std::string const& cause)
{
    return "ポート " + std::to_string(port) + " を開けません（別の Vantrel Draw が起動中かもしれません）: " + cause;
}

void serve_mcp(std::shared_ptr<McpState> state)
{
    auto service = std::make_shared<McpService>(state);
    auto server = std::make_shared<httplib::Server>();
    server->new_task_queue = [] { return new ConnectionThreads; };
    server->set_socket_options(exclusive_socket_options);
    // Answers go out as two writes; without this the body waits for the client's delayed ACK (~40 ms).
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(1000);
    server->set_keep_alive_timeout(keep_alive_seconds);
    server->set_payload_max_length(max_request_body_bytes);

    // A large body is refused before httplib reads it, so a client without the token cannot
    // make the server hold its body, and one with the token cannot announce more than the cap.
    // Closing over unread bytes resets the connection, which may drop the 401 at the client, so
    // a small body is read first and refused by the service as before.
    server->set_logger(end_refused_connection);
    server->set_post_routing_handler(announce_connection);
    server->set_pre_routing_handler([service](httplib::Request const& request, httplib::Response& response) {
        mark_call_stage(CallStage::HeadersRead);
        // What follows an unread body or a method no handler takes cannot be read as a request.
        t_after_answer = body_left_unread(request) || unrouted_method(request.method) ? AfterAnswer::DrainAndClose : AfterAnswer::Keep;
        if (!has_small_body(request) && !service->authorised(to_request(request))) {
            refuse_unread(response, 401);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (auto length = declared_length(request); length && *length > max_request_body_bytes) {
            refuse_unread(response, 413);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [service](httplib::Request const& request, httplib::Response& response) {
        write_response(service->handle(to_request(request)), response);
        mark_call_stage(CallStage::ResponseBuilt);
    };
    // Bodies are read here rather than by httplib, which reads a chunked body without any limit.
    auto turns = std::make_shared<BodyTurns>();
    auto reading_handler = [service, turns](httplib::Request const& request, httplib::Response& response, httplib::ContentReader const& content) {
        bool const multipart = request.is_multipart_form_data();
        auto body = read_request_body(
            [&](httplib::ContentReceiver receive) {
                if (multipart)
                    return content([](httplib::MultipartFormData const&) { return true; }, std::move(receive));
                return content(std::move(receive));
            },
            *turns, declared_length(request));
        if (body.outcome == BodyOutcome::TooLarge)
            return refuse_unread(response, 413);
        if (body.outcome == BodyOutcome::Broken)
            return refuse_unread(response, 400);
        mark_call_stage(CallStage::BodyRead);
        auto converted = to_request(request);
        // A form is no MCP message; it reaches the service as an empty body, as httplib left it.
        if (!multipart)
            converted.body = std::move(body.bytes);
        write_response(service->handle(converted), response);
        mark_call_stage(CallStage::ResponseBuilt);
    };
    server->Get(".*", handler);
    server->Options(".*", handler);
    server->Post(".*", reading_handler);
    server->Put(".*", reading_handler);
    server->Patch(".*", reading_handler);
    server->Delete(".*", reading_handler);

    errno = 0;
    if (!server->bind_to_port(mcp_host, state->options().port)) {
        // httplib keeps the failed bind's errno; without an address there is none.
        int error = errno;
        state->set_server_error(port_error_text(state->options().port,
            error == 0 ? "could not resolve to any address" : std::error_code(error, std::system_category()).message()));
        return;
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // stop() only acts on a running server, so a stop that comes first waits for the start.
    bool stoppable = state->set_server_stopper([server, finished] {
        while (!server->is_running() && !finished->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server->stop();
        // Connection threads end before listening does; after this nothing touches the shell.
        while (!finished->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    if (!stoppable)
        return;
    bool served = server->listen_after_bind();
    int error = errno;
    finished->store(true);
    if (!served)
        state->set_server_error("MCP サーバーが停止しました: " + std::error_code(error, std::system_category()).message());
}

}
