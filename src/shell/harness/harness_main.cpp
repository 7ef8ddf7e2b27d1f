// The test harness: the real dispatcher and core without GTK. It serves the built interface and
// a loopback transport for commands, events and scripted dialog answers, so a browser can drive
// the real page against the real core. Built only with the test hooks.

#include "common/secret.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/setup.h"
#include "mcp/httplib_support.h"
#include "mcp/mcp.h"
#include "mcp/mcp_state.h"
#include "runtime/runtime.h"
#include "shell/asset_server.h"
#include "shell/xdg_folders.h"
#include "updates/pending.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace vd {

using json = Json;

namespace {

// The harness's main loop: one thread runs posted tasks in order, as the GTK loop would.
class MainLoop {
public:
    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }
    void run()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_quit || !m_tasks.empty(); });
                if (m_quit)
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }
    void quit()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_quit { false };
};

// One connected event stream.
struct Subscriber {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> pending;
    bool closed { false };
};

class HarnessShell final : public Shell, public Dialogs {
public:
    explicit HarnessShell(MainLoop& loop)
        : m_loop(loop)
    {
    }

    Result<std::filesystem::path> known_folder(KnownFolder folder) const override { return xdg_known_folder(folder); }

    void emit(std::string const& event, json const& payload) override
    {
        // The same text as dumping {"event": NAME, "payload": VALUE}, without copying the payload.
        auto dump = [](json const& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
        auto data = "{\"event\":" + dump(json(event)) + ",\"payload\":" + dump(payload) + "}";
        std::lock_guard lock(m_subscribers_mutex);
        for (auto& subscriber : m_subscribers) {
            {
                std::lock_guard inner(subscriber->mutex);
                subscriber->pending.push_back(data);
            }
            subscriber->wake.notify_one();
        }
    }

    void post_to_main(std::function<void()> task) override { m_loop.post(std::move(task)); }
    Dialogs& dialogs() override { return *this; }

    std::shared_ptr<Subscriber> subscribe()
    {
        auto subscriber = std::make_shared<Subscriber>();
        std::lock_guard lock(m_subscribers_mutex);
        m_subscribers.push_back(subscriber);
        return subscriber;
    }
    void unsubscribe(std::shared_ptr<Subscriber> const& subscriber)
    {
        std::lock_guard lock(m_subscribers_mutex);
        m_subscribers.remove(subscriber);
    }
    void close_streams()
    {
        std::lock_guard lock(m_subscribers_mutex);
        for (auto& subscriber : m_subscribers) {
            std::lock_guard inner(subscriber->mutex);
            subscriber->closed = true;
            subscriber->wake.notify_all();
        }
    }

    void queue_answers(json const& answers)
    {
        std::lock_guard lock(m_answers_mutex);
        for (auto const& answer : answers)
            m_answers.push_back(answer);
    }

    // Scripted dialogs: each takes the next queued answer; with none queued it is cancelled.
    std::future<std::optional<std::filesystem::path>> open_file(std::string, std::vector<FileFilter>) override { return next_path(); }
    std::future<std::optional<std::filesystem::path>> save_file(std::string, std::string, std::vector<FileFilter>) override { return next_path(); }
    std::future<std::optional<std::filesystem::path>> pick_folder(std::string) override { return next_path(); }
    std::future<bool> ask(AskRequest) override
    {
        std::promise<bool> promise;
        auto answer = next_answer();
        promise.set_value(answer.is_boolean() && answer.get<bool>());
        return promise.get_future();
    }

private:
    json next_answer()
    {
        std::lock_guard lock(m_answers_mutex);
        if (m_answers.empty())
            return nullptr;
        auto answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    std::future<std::optional<std::filesystem::path>> next_path()
    {
        std::promise<std::optional<std::filesystem::path>> promise;
        auto answer = next_answer();
        if (answer.is_string())
            promise.set_value(std::filesystem::path(answer.get<std::string>()));
        else
            promise.set_value(std::nullopt);
        return promise.get_future();
    }

    MainLoop& m_loop;
    std::mutex m_subscribers_mutex;
    std::list<std::shared_ptr<Subscriber>> m_subscribers;
    std::mutex m_answers_mutex;
    std::deque<json> m_answers;
};

std::string harness_policy()
{
    // The page reaches the harness over HTTP, so only connect-src differs from the product.
    std::string policy = CONTENT_SECURITY_POLICY;
    auto at = policy.find("connect-src 'none'");
    if (at != std::string::npos)
        policy.replace(at, std::strlen("connect-src 'none'"), "connect-src 'self'");
    return policy;
}

void reply_json(httplib::Response& response, json const& body)
{
    set_uncompressed_content(response, body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

}

static int harness_main(int argc, char** argv)
{
    int port = 0;
    int mcp_port_number = mcp_port;
    long mcp_timeout_ms = mcp_reply_timeout.count();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--mcp-port") == 0 && i + 1 < argc) {
            mcp_port_number = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--mcp-timeout-ms") == 0 && i + 1 < argc) {
            mcp_timeout_ms = std::atol(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: vantrel-draw-harness [--port N] [--mcp-port N] [--mcp-timeout-ms N]\n");
            return 2;
        }
    }
    if (mcp_port_number <= 0 || mcp_port_number > 65535 || mcp_timeout_ms <= 0) {
        std::fprintf(stderr, "vantrel-draw-harness: --mcp-port must be 1..65535 and --mcp-timeout-ms positive\n");
        return 2;
    }

    // Signals are taken by one thread with sigwait, so every other thread blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    MainLoop loop;
    Runtime runtime;
    HarnessShell shell(loop);
    App app(shell, runtime);
    app.state().place(std::make_shared<updates::Pending>());
    app.state().place(std::make_shared<McpTestOverrides>(McpTestOverrides {
        static_cast<std::uint16_t>(mcp_port_number), std::chrono::milliseconds(mcp_timeout_ms) }));
    auto drawn = random_hex(24);
    if (!drawn) {
        std::fprintf(stderr, "vantrel-draw-harness: no random token: %s\n", drawn.error().c_str());
        return 1;
    }
    auto const token = *drawn;
    auto const policy = harness_policy();

    httplib::Server server;
    // The event stream and each kept-alive connection hold a thread for as long as they stay
    // open; in httplib's fixed pool of eight, a new connection waits until one of them closes.
    server.new_task_queue = [] { return new ConnectionThreads; };
    // httplib closes a connection after five requests by default, so clients reconnect for every
    // fifth command (a node client's mean round trip here: 0.35 ms, against 0.17 ms kept open).
    server.set_keep_alive_max_count(100000);
    // Answers go out as two writes; without this the body waits for the client's delayed ACK (~40 ms).
    server.set_tcp_nodelay(true);
    auto authorised = [&](httplib::Request const& request) {
        return same_secret(request.get_header_value("Authorization"), "Bearer " + token);
    };

    server.Post("/__bridge/invoke", [&](httplib::Request const& request, httplib::Response& response) {
        if (!authorised(request)) {
            response.status = 401;
            return;
        }
        auto body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
            response.status = 400;
            set_uncompressed_content(response, "the body must be {\"cmd\": NAME, \"args\": {...}}", "text/plain");
            return;
        }
        auto name = body["cmd"].get<std::string>();
        auto args = body.contains("args") ? body["args"] : json::object();
        auto promise = std::make_shared<std::promise<Result<json>>>();
        auto future = promise->get_future();
        loop.post([&app, name, args, promise] {
            auto reply = std::make_shared<Reply>([promise](Result<json> result) { promise->set_value(std::move(result)); });
            if (!invoke_handler(app, InvokeMessage { name, args, reply }))
                reply->answer(make_error(unknown_command_text(name)));
        });
        auto result = future.get();
        if (result)
            reply_json(response, json { { "ok", *result } });
        else
            reply_json(response, json { { "err", result.error() } });
    });

    server.Post("/__bridge/ask", [&](httplib::Request const& request, httplib::Response& response) {
        if (!authorised(request)) {
            response.status = 401;
            return;
        }
        auto body = json::parse(request.body, nullptr, false);
        AskRequest ask { body.value("message", ""), body.value("title", ""), body.value("kind", ""), body.value("okLabel", ""), body.value("cancelLabel", "") };
        reply_json(response, json { { "ok", shell.ask(ask).get() } });
    });

    server.Post("/__bridge/dialogs", [&](httplib::Request const& request, httplib::Response& response) {
        if (!authorised(request)) {
            response.status = 401;
            return;
        }
        auto body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("answers") || !body["answers"].is_array()) {
            response.status = 400;
            set_uncompressed_content(response, "the body must be {\"answers\": [...]}", "text/plain");
            return;
        }
        shell.queue_answers(body["answers"]);
        reply_json(response, json { { "ok", nullptr } });
    });

    server.Get("/__bridge/events", [&](httplib::Request const& request, httplib::Response& response) {
        if (!same_secret(request.get_param_value("token"), token)) {
            response.status = 401;
            return;
        }
        auto subscriber = shell.subscribe();
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider("text/event-stream", [subscriber](std::size_t, httplib::DataSink& sink) {
            std::unique_lock lock(subscriber->mutex);
            subscriber->wake.wait_for(lock, std::chrono::seconds(15), [&] { return subscriber->closed || !subscriber->pending.empty(); });
            if (subscriber->closed)
                return false;
            if (subscriber->pending.empty()) {
                static char const keep_alive[] = ": keep-alive\n\n";
                return sink.write(keep_alive, sizeof keep_alive - 1);
            }
            // Everything queued goes out in one write: one wake-up of the browser per burst
            // (a tool call emits a status, its request and another status in quick succession).
            std::string chunk;
            for (auto const& data : subscriber->pending)
                chunk.append("data: ").append(data).append("\n\n");
            subscriber->pending.clear();
            lock.unlock();
            return sink.write(chunk.data(), chunk.size());
        },
            [&shell, subscriber](bool) { shell.unsubscribe(subscriber); });
    });

    server.Get(".*", [&](httplib::Request const& request, httplib::Response& response) {
        auto asset = serve_asset(request.path);
        response.set_header("Content-Security-Policy", policy);
        response.set_header("Cache-Control", "no-store");
        set_uncompressed_static_content(response, asset.body, std::string(asset.mime).c_str());
    });

    int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        std::fprintf(stderr, "vantrel-draw-harness: cannot bind 127.0.0.1:%d\n", port);
        return 1;
    }
    std::thread http([&] { server.listen_after_bind(); });
    std::thread signal_waiter([&] {
        int received = 0;
        sigwait(&signals, &received);
        shell.close_streams();
        server.stop();
        loop.quit();
    });

    loop.post([&app] { (void)setup_app(app); });
    std::printf("http://127.0.0.1:%d/?token=%s\n", bound, token.c_str());
    std::fflush(stdout);

    loop.run();
    signal_waiter.join();
    // The process ends here, as the desktop shell's does, without joining the servers' threads:
    // httplib keeps a thread on an idle kept-alive connection until its client closes it or
    // five seconds pass, which held every exit for seconds. Files are written atomically.
    std::fflush(nullptr);
    std::_Exit(0);
}

}

int main(int argc, char** argv) { return vd::harness_main(argc, argv); }
