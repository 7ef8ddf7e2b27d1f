#pragma once

// Test helpers for the agent bridge: a shell that records events thread-safely and can answer
// "mcp-request" like the page, an application over a temporary configuration folder, and
// helpers to run commands and build requests. Only test files include this.

#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/folders.h"
#include "lib/folders_test_support.h"
#include "mcp/http_message.h"
#include "mcp/mcp_state.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <functional>
#include <mutex>

namespace vd::mcp_test {

using json = Json;

/** Sends raw bytes to a loopback port and reads until the server closes; empty when no server
    answers. */
inline std::string exchange_raw(std::uint16_t port, std::string const& bytes)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[65536];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return reply;
}

/** A shell whose events are recorded (from any thread) and optionally handed to a hook. */
class BridgeShell final : public Shell, public Dialogs {
public:
    std::filesystem::path config_base;
    std::function<void(std::string const&, json const&)> on_emit;

    Result<std::filesystem::path> known_folder(KnownFolder folder) const override
    {
        if (folder == KnownFolder::Config)
            return config_base;
        return make_error("unknown path");
    }
    void emit(std::string const& event, Json const& bridge_payload) override
    {
        json payload = bridge_payload;
        {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(event, payload);
        }
        m_changed.notify_all();
        if (on_emit)
            on_emit(event, payload);
    }
    void post_to_main(std::function<void()> task) override { task(); }
    void stay_awake(std::chrono::microseconds duration) override
    {
        std::lock_guard lock(m_mutex);
        m_awake_asks.push_back(duration);
    }
    Dialogs& dialogs() override { return *this; }

    /** Every ask to keep the main loop awake, in order. */
    std::vector<std::chrono::microseconds> awake_asks() const
    {
        std::lock_guard lock(m_mutex);
        return m_awake_asks;
    }

    /** The payloads of every event of this name so far. */
    std::vector<json> events(std::string const& name) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<json> found;
        for (auto const& [event, payload] : m_events) {
            if (event == name)
                found.push_back(payload);
        }
        return found;
    }
    std::size_t count(std::string const& name) const { return events(name).size(); }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    /** Waits until `count` events of this name were emitted; answers whether they were. */
    bool wait_for(std::string const& name, std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            std::size_t seen = 0;
            for (auto const& entry : m_events)
                seen += entry.first == name;
            return seen >= count;
        });
    }

    std::future<std::optional<std::filesystem::path>> open_file(std::string, std::vector<FileFilter>) override { return none(); }
    std::future<std::optional<std::filesystem::path>> save_file(std::string, std::string, std::vector<FileFilter>) override { return none(); }
    std::future<std::optional<std::filesystem::path>> pick_folder(std::string) override { return none(); }
    std::future<bool> ask(AskRequest) override
    {
        std::promise<bool> answer;
        answer.set_value(false);
        return answer.get_future();
    }

private:
    static std::future<std::optional<std::filesystem::path>> none()
    {
        std::promise<std::optional<std::filesystem::path>> answer;
        answer.set_value(std::nullopt);
        return answer.get_future();
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, json>> m_events;
    std::vector<std::chrono::microseconds> m_awake_asks;
};

/** The token every fixture state starts with. */
inline std::string const test_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

/** An application whose configuration folder is a fresh temporary folder, and its bridge state. */
class BridgeFixture {
public:
    BridgeFixture()
        : m_env(config_dir_variable, (m_root.path() / "config").string())
        , m_app(m_shell, m_runtime)
    {
        m_shell.config_base = m_root.path() / "config-home";
    }

    /** Places a state with the test token and a clock the test moves; the page listens already unless `page_starting`. */
    std::shared_ptr<McpState> make_state(McpOptions options = {}, bool page_starting = false)
    {
        options.now_ms = [this] { return clock.load(); };
        auto state = std::make_shared<McpState>(m_app, test_token, false, std::move(options));
        if (!page_starting)
            state->set_tools(json::array());
        m_app.state().place(state);
        return state;
    }

    /** Runs a bridge command as the page would; answers its value or error. */
    Result<json> invoke(std::string const& name, json args = json::object())
    {
        std::optional<Result<json>> answer;
        auto reply = std::make_shared<Reply>([&](Result<json> result) { answer.emplace(std::move(result)); });
        if (!invoke_handler(m_app, InvokeMessage { name, std::move(args), reply }))
            return make_error("unknown command " + name);
        reply.reset();
        return std::move(*answer);
    }

    App& app() { return m_app; }
    BridgeShell& shell() { return m_shell; }
    std::filesystem::path config() const { return m_root.path() / "config"; }
    std::filesystem::path const& root() const { return m_root.path(); }

    std::atomic<std::int64_t> clock { 1'700'000'000'000 };

private:
    test_support::TemporaryFolder m_root;
    test_support::ScopedEnv m_env;
    BridgeShell m_shell;
    Runtime m_runtime;
    App m_app;
};

/** A request as an MCP client sends it, with the right token and Host. */
inline HttpRequest mcp_post(json const& body, std::optional<std::string> session = {})
{
    HttpRequest request { "POST", "/mcp", { { "Host", "127.0.0.1:47821" }, { "Authorization", "Bearer " + test_token }, { "Content-Type", "application/json" } }, body.dump() };
    if (session)
        request.headers.emplace_back("Mcp-Session-Id", *session);
    return request;
}

/** A JSON-RPC request. */
inline json rpc(json id, std::string method, json params = json::object())
{
    return json { { "jsonrpc", "2.0" }, { "id", std::move(id) }, { "method", std::move(method) }, { "params", std::move(params) } };
}

/** An initialize request from a client with this name and version. */
inline json initialize_request(std::string const& version = "2025-11-25", std::string const& name = "probe", std::string const& client_version = "1.0")
{
    return rpc(1, "initialize", { { "protocolVersion", version }, { "capabilities", json::object() }, { "clientInfo", { { "name", name }, { "version", client_version } } } });
}

}
