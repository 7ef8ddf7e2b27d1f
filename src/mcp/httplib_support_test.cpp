#include "mcp/httplib_support.h"

#include "mcp/mcp_test_support.h"

#include <atomic>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vd {
namespace {

// Jobs that each wait until all of them run at once; answers whether they all did. A job left
// without a thread keeps the others waiting, so the wait is cut off and reported instead.
bool all_run_at_once(ConnectionThreads& threads, std::size_t count)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    bool released = false;
    std::vector<std::future<void>> finished;
    for (std::size_t i = 0; i < count; ++i) {
        auto done = std::make_shared<std::promise<void>>();
        finished.push_back(done->get_future());
        threads.enqueue([&, done] {
            std::unique_lock lock(mutex);
            ++running;
            changed.notify_all();
            changed.wait(lock, [&] { return released || running == count; });
            done->set_value();
        });
    }
    bool together = false;
    {
        std::unique_lock lock(mutex);
        together = changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == count; });
        released = true;
    }
    changed.notify_all();
    for (auto& job : finished)
        job.wait();
    return together;
}

TEST(ConnectionThreads, EveryConnectionOfABurstGetsAThreadWhileOthersStayOpen)
{
    ConnectionThreads threads;
    // One finished job leaves an idle thread behind; a burst must not count on it more than once.
    std::promise<void> first;
    threads.enqueue([&] { first.set_value(); });
    first.get_future().wait();
    // Not a measurement: gives the thread the moment it needs to go back to waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(all_run_at_once(threads, 8));
    EXPECT_TRUE(all_run_at_once(threads, 3)) << "idle threads are used again";
    threads.shutdown();
}

std::uint16_t bound_port(httplib::Server& server) { return static_cast<std::uint16_t>(server.bind_to_any_port("127.0.0.1")); }


TEST(UncompressedContent, ReachesAClientThatAcceptsCompressionAsItIs)
{
    static std::string const large(200000, 'x');
    struct Case {
        char const* path;
        std::string_view body;
        bool lasting; // given as a view that outlives the server
    };
    Case const cases[] = {
        { "/empty", "", false },
        { "/json", R"({"ok":null})", false },
        { "/large", large, false },
        { "/lasting-empty", "", true },
        { "/lasting-large", large, true },
    };
    httplib::Server server;
    for (auto const& c : cases) {
        server.Get(c.path, [c](httplib::Request const&, httplib::Response& response) {
            if (c.lasting)
                set_uncompressed_static_content(response, c.body, "text/plain");
            else
                set_uncompressed_content(response, std::string(c.body), "application/json");
        });
    }
    auto port = bound_port(server);
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });

    for (auto const& c : cases) {
        auto answer = mcp_test::exchange_raw(port, std::string("GET ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, deflate, br\r\nConnection: close\r\n\r\n");
        auto end = answer.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << c.path;
        auto head = answer.substr(0, end);
        EXPECT_EQ(head.find("Content-Encoding"), std::string::npos) << c.path << "\n" << head;
        EXPECT_NE(head.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"), std::string::npos) << c.path << "\n" << head;
        EXPECT_EQ(answer.substr(end + 4), c.body) << c.path;
    }
    server.stop();
    serving.join();
}

}
}
