// The test harness as a process, for what only a whole process shows: that it survives a
// request and still answers afterwards, and that SIGTERM still ends it.

#include "common/json.h"
#include "lib/folders_test_support.h"
#include "testing/free_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vd {
namespace {

#ifdef VD_HARNESS_BINARY

namespace fs = std::filesystem;

using testing::free_port;

// What invoke read back: the status code and everything after the header block. Status also stays
// 0 when the reply lacks an HTTP/1.1 status line or the blank line ending the headers.
struct Answer {
    int status { 0 }; // 0: no answer in time
    std::string body;
};

// The harness with its folders under a temporary root, killed if a test leaves it running.
class Harness {
public:
    // Starts the harness with a bare environment whose home, data and config folders lie under
    // m_root, then blocks on its stdout up to the first newline. If the child exits before
    // printing, the line fails to parse, m_port stays 0, and ready() is false.
    Harness()
    {
        // Created before the start so tests can put files in it and compare storage_dir against
        // it.
        fs::create_directories(data());
        std::vector<std::string> env = { "HOME=" + (m_root.path() / "home").string(), "VANTREL_DRAW_DATA_DIR=" + data().string(),
            "VANTREL_DRAW_CONFIG_DIR=" + (m_root.path() / "config").string(), "PATH=/usr/bin:/bin" };
        std::string const port = std::to_string(free_port());
        std::vector<char*> envp, argv { const_cast<char*>(VD_HARNESS_BINARY), const_cast<char*>("--mcp-port"), const_cast<char*>(port.c_str()), nullptr };
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0)
            return;
        m_pid = ::fork();
        // In the child, stdout becomes the pipe's write end; _exit(127) runs only if execve fails.
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The one line it prints when ready: http://127.0.0.1:PORT/?token=TOKEN
        std::string line;
        // The parent has closed its write end, so read returns 0 rather than blocking once the
        // child exits.
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        unsigned port_number = 0;
        char token[128] {};
        // %127s leaves room for the terminating zero in token; both fields must match, or the
        // harness counts as not ready.
        if (std::sscanf(line.c_str(), "http://127.0.0.1:%u/?token=%127s", &port_number, token) == 2) {
            m_port = static_cast<std::uint16_t>(port_number);
            m_token = token;
        }
    }
    // A test that stops before terminate still has its child killed and reaped here.
    ~Harness()
    {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool ready() const { return m_port != 0; }
    fs::path data() const { return m_root.path() / "data"; }

    /** POSTs a body to the bridge with the token; waits at most `limit` for the answer. */
    Answer invoke(std::string const& body, std::chrono::seconds limit = std::chrono::seconds(10)) const
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // SO_RCVTIMEO bounds each recv by limit, so a harness that stops answering ends the loop
        // instead of hanging the test.
        timeval timeout { static_cast<time_t>(limit.count()), 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Answer answer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // Connection: close has the harness end the stream after its reply, which is what ends
            // the recv loop.
            auto request = "POST /__bridge/invoke HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + m_token
                + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            std::string reply;
            char buffer[65536];
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                reply.append(buffer, static_cast<std::size_t>(got));
            auto end = reply.find("\r\n\r\n");
            if (reply.rfind("HTTP/1.1 ", 0) == 0 && end != std::string::npos) {
                // Characters 9 to 11 hold the code: "HTTP/1.1 400 Bad Request" gives 400.
                answer.status = std::stoi(reply.substr(9, 3));
                answer.body = reply.substr(end + 4);
            }
        }
        ::close(fd);
        return answer;
    }

    /** Sends SIGTERM; answers whether the process ended within a generous time. */
    bool terminate()
    {
        ::kill(m_pid, SIGTERM);
        // Polls without blocking, 1000 times at 10 ms, about ten seconds, so a harness that
        // ignores SIGTERM fails the test rather than hanging it.
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return m_ended = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    test_support::TemporaryFolder m_root;
    pid_t m_pid { -1 };
    bool m_ended { false };
    std::uint16_t m_port { 0 };
    std::string m_token;
};

// args is pasted in verbatim, so a test can send malformed or deeply nested JSON.
std::string command(std::string const& name, std::string const& args = "{}") { return "{\"cmd\":\"" + name + "\",\"args\":" + args + "}"; }

TEST(HarnessProcess, DeepJsonOnTheBridgeIsRefusedAndTheHarnessGoesOn)
{
    Harness harness;
    ASSERT_TRUE(harness.ready());
    std::string const refused = "the body must be {\"cmd\": NAME, \"args\": {...}}";
    // Nesting 100 000 deep, sent inside args, as args and alone; after each refusal storage_dir
    // must still answer with the data folder.
    std::string const deep = std::string(100'000, '[') + std::string(100'000, ']');
    for (auto const& body : { command("storage_dir", "{\"a\":" + deep + "}"), command("storage_dir", deep), deep }) {
        auto answer = harness.invoke(body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, refused);
        auto after = harness.invoke(command("storage_dir"));
        ASSERT_EQ(after.status, 200) << "the harness no longer answers";
        EXPECT_EQ(parse_json(after.body), Json({ { "ok", harness.data().string() } }));
    }
    EXPECT_TRUE(harness.terminate());
}

TEST(HarnessProcess, StorageAnswersAtOnceForAPipeOrADeviceAndSigtermStillEndsTheHarness)
{
    Harness harness;
    ASSERT_TRUE(harness.ready());
    // Both carry the storage suffix; opening the FIFO waits for a writer and /dev/zero never ends,
    // so only an immediate error answers at once.
    ASSERT_EQ(::mkfifo((harness.data() / "pipe.vdraw.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", harness.data() / "zero.vdraw.json");
    for (auto const* name : { "pipe.vdraw.json", "zero.vdraw.json" }) {
        auto answer = harness.invoke(command("storage_read", std::string("{\"fileName\":\"") + name + "\"}"));
        ASSERT_EQ(answer.status, 200) << name << " was not answered";
        EXPECT_EQ(parse_json(answer.body), Json({ { "err", "読み込みに失敗しました: not a regular file" } })) << name;
    }
    EXPECT_TRUE(harness.terminate()) << "SIGTERM did not end the harness";
}

#else

// Without the harness binary the file still yields one test, skipped with its reason.
TEST(HarnessProcess, NeedsTheTestHooks) { GTEST_SKIP() << "built without VD_TEST_HOOKS: no harness"; }

#endif

}
}
