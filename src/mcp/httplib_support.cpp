/*
 * Gives httplib detached worker threads that share one mutex-guarded job queue and idle and
 * running counts. enqueue starts a thread when the queue outgrows the idle ones. work takes jobs
 * until it times out idle or is stopped, and shutdown waits for the running count to reach zero.
 * The remaining functions find a request's socket by its addresses, and send bodies through a
 * content provider so they go out uncompressed.
 */
#include "mcp/httplib_support.h"

#include <cstdlib>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vd {

void ConnectionThreads::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // An idle thread counts as idle until it has woken and taken a job, so compare with the
        // queue: two connections that arrive together must not both wait for one idle thread.
        if (m_jobs.size() > m_idle && m_running < max_threads) {
            ++m_running;
            std::thread([this] { work(); }).detach();
        }
    }
    m_wake.notify_one();
}

void ConnectionThreads::shutdown()
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    m_done.wait(lock, [this] { return m_running == 0; });
}

void ConnectionThreads::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        bool woke = m_wake.wait_for(lock, idle_limit, [this] { return m_stopping || !m_jobs.empty(); });
        --m_idle;
        // The loop ends only with an empty queue, after a timeout or on shutdown; a stopping
        // worker still takes the jobs that remain, which shutdown waits for.
        if (m_jobs.empty() && (m_stopping || !woke))
            break;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Unlocked while the job runs, so a long-lived connection does not hold up enqueue or the
        // other workers.
        lock.unlock();
        job();
        lock.lock();
    }
    --m_running;
    m_done.notify_all();
}

int find_connection_socket(httplib::Request const& request)
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int found = -1;
    while (auto* entry = ::readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        // "." and ".." parse as 0, so they are skipped along with stdio, and so is the directory's
        // own descriptor.
        if (fd <= 2 || fd == ::dirfd(dir))
            continue;
        sockaddr_in local {}, peer {};
        socklen_t size = sizeof local;
        // Only IPv4 sockets with the request's local port go on; then the peer port and address
        // must match too.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET || ntohs(local.sin_port) != request.local_port)
            continue;
        size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET || ntohs(peer.sin_port) != request.remote_port)
            continue;
        char address[INET_ADDRSTRLEN] {};
        if (::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address) != nullptr && request.remote_addr == address) {
            found = fd;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// httplib sends a provider's body of known length as it is. An empty body is never compressed,
// and a provider may not be given length zero.
void set_uncompressed_static_content(httplib::Response& response, std::string_view body, char const* content_type)
{
    if (body.empty()) {
        response.set_content("", content_type);
        return;
    }
    response.set_content_provider(body.size(), content_type, [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(body.data() + offset, length);
    });
}

void set_uncompressed_content(httplib::Response& response, std::string body, char const* content_type)
{
    if (body.empty()) {
        response.set_content("", content_type);
        return;
    }
    // The shared pointer keeps the moved body alive for as long as httplib holds the provider.
    auto kept = std::make_shared<std::string const>(std::move(body));
    response.set_content_provider(kept->size(), content_type, [kept](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(kept->data() + offset, length);
    });
}

}
