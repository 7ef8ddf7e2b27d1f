#include "mcp/mcp_http.h"

#include "mcp/httplib_support.h"
#include "mcp/mcp_service.h"
#include "mcp/mcp_state.h"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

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
    server->set_payload_max_length(64 * 1024 * 1024);

    auto handler = [service](httplib::Request const& request, httplib::Response& response) {
        write_response(service->handle(to_request(request)), response);
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Patch(".*", handler);
    server->Delete(".*", handler);
    server->Options(".*", handler);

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
