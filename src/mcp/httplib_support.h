#pragma once

// What the loopback HTTP servers (the MCP endpoint and the test harness) need from cpp-httplib
// beyond its defaults.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <httplib.h>

namespace vd {

/**
 * A task queue that gives every connection a thread of its own (up to a cap). Connections here
 * stay open: a tool call holds its connection until the page answers, a kept-alive or
 * event-stream connection for as long as the client likes, so a fixed pool lets a few of them
 * stall every other client.
 */
class ConnectionThreads final : public httplib::TaskQueue {
public:
    /** Connections beyond this many wait for a running one to end. */
    static constexpr std::size_t max_threads = 256;
    /** A thread with no connection for this long ends. */
    static constexpr std::chrono::seconds idle_limit { 30 };

    void enqueue(std::function<void()> job) override;
    /** Ends idle threads and waits until every running job has returned. */
    void shutdown() override;

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_running { 0 };
    std::size_t m_idle { 0 };
    bool m_stopping { false };
};

/**
 * The socket of the connection that carries `request`, found by its two ends (httplib hands a
 * handler no socket); -1 when it cannot be found. Only valid inside that request's handler.
 */
int find_connection_socket(httplib::Request const& request);

/**
 * Sets the body and its type, sent as it is. httplib compresses a body given to `set_content`
 * whenever the client accepts gzip or br, which on loopback only costs time: a compressor and
 * a decompressor per answer, and for larger bodies brotli's slowest level.
 */
void set_uncompressed_content(httplib::Response& response, std::string body, char const* content_type);

/** The same for a body that lives as long as the process (no copy is kept). */
void set_uncompressed_static_content(httplib::Response& response, std::string_view body, char const* content_type);

}
