// The test harness: the real dispatcher and core without GTK. It serves the built interface and
// a loopback transport for commands, events and scripted dialog answers, so a browser can drive
// the real page against the real core. Built only with the test hooks.
//
// Besides the HTTP endpoints any tool can use, the page gets a WebSocket at /__bridge/socket that
// carries its commands, their answers and the events: a loopback fetch() costs headless Chromium
// about 2.5 ms against about 0.2 ms for a message on an open socket, and an agent's tool call
// crosses the page twice.

#include "common/base64.h"
#include "common/secret.h"
#include "fonts/bundled_fonts.h"
#include "lib/app.h"
#include "lib/dispatcher.h"
#include "lib/setup.h"
#include "mcp/httplib_support.h"
#include "mcp/mcp.h"
#include "mcp/mcp_state.h"
#include "runtime/runtime.h"
#include "shell/asset_server.h"
#include "shell/websocket.h"
#include "shell/xdg_folders.h"
#include "storage/unicode_text.h"
#include "updates/pending.h"

#include <httplib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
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

std::string dump(json const& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A text waiting to be sent, or how to write it: a command's answer is written by the thread that
// sends it, so that escaping a whole document does not hold the main loop.
struct Outgoing {
    // What is sent: `head`, then `tail` as it is (a long answer's text, kept alive by `owner`,
    // so that it is not copied on its way to the socket).
    struct Parts {
        std::string head;
        std::string_view tail;
        std::shared_ptr<void const> owner;
    };

    std::string text;
    std::function<Parts()> render;

    Parts take_parts() { return render ? render() : Parts { std::move(text), {}, {} }; }
    std::string take()
    {
        auto parts = take_parts();
        parts.head.append(parts.tail);
        return std::move(parts.head);
    }
};

// One connected event stream or page socket: texts waiting to be sent, in order.
struct Subscriber {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Outgoing> pending;
    bool closed { false };
    // A socket session waits in poll() on this eventfd; an event stream waits on `wake`.
    int wake_fd { -1 };

    void push(std::string data) { push(Outgoing { std::move(data), {} }); }
    void push(Outgoing item)
    {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        pending.push_back(std::move(item));
        signal();
    }
    void close()
    {
        std::lock_guard lock(mutex);
        closed = true;
        signal();
    }
    // The session is over: nothing may touch its eventfd after this.
    void detach()
    {
        std::lock_guard lock(mutex);
        closed = true;
        wake_fd = -1;
    }

private:
    void signal()
    {
        if (wake_fd >= 0) {
            std::uint64_t one = 1;
            (void)!::write(wake_fd, &one, sizeof one);
        } else {
            wake.notify_all();
        }
    }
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
        auto data = "{\"event\":" + dump(json(event)) + ",\"payload\":" + dump(payload) + "}";
        std::lock_guard lock(m_subscribers_mutex);
        for (auto& subscriber : m_subscribers)
            subscriber->push(data);
    }

    void post_to_main(std::function<void()> task) override { m_loop.post(std::move(task)); }
    Dialogs& dialogs() override { return *this; }

    std::shared_ptr<Subscriber> subscribe(int wake_fd = -1)
    {
        auto subscriber = std::make_shared<Subscriber>();
        subscriber->wake_fd = wake_fd;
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
        for (auto& subscriber : m_subscribers)
            subscriber->close();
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
    std::string policy = content_security_policy();
    auto at = policy.find("connect-src 'none'");
    if (at != std::string::npos)
        policy.replace(at, std::strlen("connect-src 'none'"), "connect-src 'self'");
    return policy;
}

void reply_json(httplib::Response& response, json const& body)
{
    set_uncompressed_content(response, dump(body), "application/json");
}

// Runs a command on the main loop, as the desktop shell's script message handler does.
void dispatch(MainLoop& loop, App& app, std::string name, json args, Reply::Sink done)
{
    loop.post([&app, name = std::move(name), args = std::move(args), done = std::move(done)]() mutable {
        auto reply = std::make_shared<Reply>(std::move(done));
        if (!invoke_handler(app, InvokeMessage { name, std::move(args), reply }))
            reply->answer(make_error(unknown_command_text(name)));
    });
}

bool send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd writable { fd, POLLOUT, 0 };
                if (::poll(&writable, 1, 10000) > 0)
                    continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Whether a comma-separated header value lists `token` (compared without case).
bool lists_token(std::string const& value, std::string_view token)
{
    std::size_t start = 0;
    while (start <= value.size()) {
        auto end = value.find(',', start);
        if (end == std::string::npos)
            end = value.size();
        auto item = std::string_view(value).substr(start, end - start);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front())))
            item.remove_prefix(1);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back())))
            item.remove_suffix(1);
        if (item.size() == token.size()
            && std::equal(item.begin(), item.end(), token.begin(), [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
            return true;
        start = end + 1;
    }
    return false;
}

// Commands and their answers can be large (a whole document with its images).
constexpr std::size_t max_socket_message = std::size_t(1) << 30;

// A long text crosses the socket as it is, after a one-line JSON head, instead of escaped inside
// the JSON message: the page sends `{"id", "cmd", "args", "textArg": KEY}`, a line break and the
// text of args[KEY]; a long text answer goes back as `{"textAnswer": ID}`, a line break and the
// text. JSON without indentation has no line break of its own, so the first one ends the head.
constexpr std::size_t long_text = std::size_t(1) << 16;

json parse_command(std::string& payload)
{
    auto line_end = payload.find('\n');
    if (line_end == std::string::npos)
        return parse_json(payload);
    auto head = parse_json(std::string_view(payload).substr(0, line_end));
    if (!head.is_object() || !head.contains("textArg") || !head["textArg"].is_string())
        return parse_json(payload);
    auto key = head["textArg"].get<std::string>();
    head.erase("textArg");
    if (!head.contains("args"))
        head["args"] = json::object();
    if (!head["args"].is_object())
        return head;
    payload.erase(0, line_end + 1);
    head["args"][key] = std::move(payload);
    return head;
}

Outgoing::Parts answer_parts(json const& id, std::shared_ptr<Result<json> const> const& answer)
{
    auto const& result = *answer;
    if (result && result->is_string() && id.is_number_integer()) {
        auto const& text = result->get_ref<std::string const&>();
        // Text that is not UTF-8 takes the JSON road, which replaces the bad bytes.
        if (text.size() >= long_text && storage::is_valid_utf8(text))
            return { dump(json { { "textAnswer", id } }) + "\n", text, answer };
    }
    return { dump(result ? json { { "id", id }, { "ok", *result } } : json { { "id", id }, { "err", result.error() } }), {}, {} };
}

// One page's bridge over an upgraded connection: `{"id", "cmd", "args"}` messages in,
// `{"id", "ok"}` or `{"id", "err"}` answers and `{"event", "payload"}` events out, in the order
// they happen. One thread reads and writes; answers and events wake it through an eventfd.
void serve_socket(int fd, HarnessShell& shell, MainLoop& loop, App& app)
{
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        return;
    auto subscriber = shell.subscribe(wake);
    websocket::Reader reader(max_socket_message);
    bool open = true;
    while (open) {
        pollfd ready[2] { { fd, POLLIN, 0 }, { wake, POLLIN, 0 } };
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if ((ready[0].revents | ready[1].revents) & POLLNVAL)
            break;
        std::string out;
        if (ready[1].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(wake, &count, sizeof count);
            std::deque<Outgoing> texts;
            bool stopping = false;
            {
                std::lock_guard lock(subscriber->mutex);
                texts.swap(subscriber->pending);
                stopping = subscriber->closed;
            }
            bool sent = true;
            for (auto& text : texts) {
                auto parts = text.take_parts();
                if (parts.tail.empty()) {
                    out += websocket::frame(websocket::Opcode::text, parts.head);
                    continue;
                }
                out += websocket::frame_head(websocket::Opcode::text, parts.head.size() + parts.tail.size());
                out += parts.head;
                sent = send_all(fd, out) && send_all(fd, parts.tail);
                out.clear();
                if (!sent)
                    break;
            }
            if (!sent)
                break;
            if (stopping) {
                out += websocket::close_frame(1001, "the harness is stopping");
                open = false;
            }
            // Send what was taken from the queue now: a read below that finds nothing after all
            // goes round the loop again and must not drop it.
            if (!out.empty() && !send_all(fd, out))
                break;
            out.clear();
        }
        if (open && (ready[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[65536];
            auto got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                break;
            reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
            while (open) {
                auto message = reader.next();
                if (!message)
                    break;
                switch (message->opcode) {
                case websocket::Opcode::text: {
                    auto body = parse_command(message->payload);
                    if (!body.is_object() || !body.contains("id") || !body.contains("cmd") || !body["cmd"].is_string()) {
                        auto id = body.is_object() && body.contains("id") ? body["id"] : json(nullptr);
                        subscriber->push(dump(json { { "id", id }, { "err", "the message must be {\"id\": ID, \"cmd\": NAME, \"args\": {...}}" } }));
                        break;
                    }
                    auto args = body.contains("args") ? std::move(body["args"]) : json::object();
                    dispatch(loop, app, body["cmd"].get<std::string>(), std::move(args), [subscriber, id = body["id"]](Result<json> result) {
                        auto answer = std::make_shared<Result<json> const>(std::move(result));
                        subscriber->push(Outgoing { {}, [id, answer] { return answer_parts(id, answer); } });
                    });
                    break;
                }
                case websocket::Opcode::ping:
                    out += websocket::frame(websocket::Opcode::pong, message->payload);
                    break;
                case websocket::Opcode::close:
                    // Echo the peer's code, as the closing handshake asks.
                    out += websocket::frame(websocket::Opcode::close, std::string_view(message->payload).substr(0, 2));
                    open = false;
                    break;
                case websocket::Opcode::binary:
                    out += websocket::close_frame(1003, "commands are text messages");
                    open = false;
                    break;
                default:
                    break;
                }
            }
            if (reader.fault()) {
                out += websocket::close_frame(reader.fault()->code, reader.fault()->reason);
                open = false;
            }
        }
        if (!out.empty() && !send_all(fd, out))
            break;
    }
    shell.unsubscribe(subscriber);
    subscriber->detach();
    ::close(wake);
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
        auto body = parse_json(request.body);
        if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
            response.status = 400;
            set_uncompressed_content(response, "the body must be {\"cmd\": NAME, \"args\": {...}}", "text/plain");
            return;
        }
        auto args = body.contains("args") ? body["args"] : json::object();
        auto promise = std::make_shared<std::promise<Result<json>>>();
        auto future = promise->get_future();
        dispatch(loop, app, body["cmd"].get<std::string>(), std::move(args), [promise](Result<json> result) { promise->set_value(std::move(result)); });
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
        auto body = parse_json(request.body);
        AskRequest ask { body.value("message", ""), body.value("title", ""), body.value("kind", ""), body.value("okLabel", ""), body.value("cancelLabel", "") };
        reply_json(response, json { { "ok", shell.ask(ask).get() } });
    });

    server.Post("/__bridge/dialogs", [&](httplib::Request const& request, httplib::Response& response) {
        if (!authorised(request)) {
            response.status = 401;
            return;
        }
        auto body = parse_json(request.body);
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
            for (auto& data : subscriber->pending)
                chunk.append("data: ").append(data.take()).append("\n\n");
            subscriber->pending.clear();
            lock.unlock();
            return sink.write(chunk.data(), chunk.size());
        },
            [&shell, subscriber](bool) { shell.unsubscribe(subscriber); });
    });

    std::string own_origin;
    server.Get("/__bridge/socket", [&](httplib::Request const& request, httplib::Response& response) {
        if (!same_secret(request.get_param_value("token"), token)) {
            response.status = 401;
            return;
        }
        // Only the harness's own page may open it; tools without a browser send no Origin.
        if (request.has_header("Origin") && request.get_header_value("Origin") != own_origin) {
            response.status = 403;
            return;
        }
        if (!lists_token(request.get_header_value("Upgrade"), "websocket") || !lists_token(request.get_header_value("Connection"), "upgrade")) {
            response.status = 400;
            set_uncompressed_content(response, "a WebSocket upgrade is expected", "text/plain");
            return;
        }
        if (request.get_header_value("Sec-WebSocket-Version") != "13") {
            response.status = 426;
            response.set_header("Sec-WebSocket-Version", "13");
            return;
        }
        auto key = request.get_header_value("Sec-WebSocket-Key");
        auto nonce = base64_decode(key);
        if (!nonce || nonce->size() != 16) {
            response.status = 400;
            set_uncompressed_content(response, "Sec-WebSocket-Key must be 16 bytes in base64", "text/plain");
            return;
        }
        int fd = find_connection_socket(request);
        if (fd < 0) {
            response.status = 500;
            return;
        }
        auto head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + websocket::accept_key(key) + "\r\n\r\n";
        if (send_all(fd, head))
            serve_socket(fd, shell, loop, app);
        // The connection was the socket's: httplib's own answer, written after this, must fail.
        ::shutdown(fd, SHUT_RDWR);
    });

    server.Get(".*", [&](httplib::Request const& request, httplib::Response& response) {
        auto asset = serve_asset(request.path);
        // The page's policy is widened for the harness's bridge; the worker's is sent as it is.
        response.set_header("Content-Security-Policy", asset.policy == content_security_policy() ? policy : std::string(asset.policy));
        response.set_header("Cache-Control", "no-store");
        set_uncompressed_static_content(response, asset.body, std::string(asset.mime).c_str());
    });

    int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        std::fprintf(stderr, "vantrel-draw-harness: cannot bind 127.0.0.1:%d\n", port);
        return 1;
    }
    own_origin = "http://127.0.0.1:" + std::to_string(bound);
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

int main(int argc, char** argv)
{
    vd::register_bundled_fonts();
    return vd::harness_main(argc, argv);
}
