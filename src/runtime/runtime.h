#pragma once

// The task runtime: a worker pool for async command tasks and a blocking pool for their heavy
// bodies. Both are plain thread pools; replies go back to the main loop through the shell.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vd {

class ThreadPool {
public:
    /** Has `threads` workers (at least one), started with the first task. */
    explicit ThreadPool(std::size_t threads);
    ~ThreadPool();
    ThreadPool(ThreadPool const&) = delete;
    ThreadPool& operator=(ThreadPool const&) = delete;

    void post(std::function<void()> task);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    std::size_t m_size;
    bool m_stopping { false };
};

class Runtime {
public:
    Runtime();

    /** Runs a task on the worker pool. */
    void spawn(std::function<void()> task) { m_workers.post(std::move(task)); }

    /** Runs a heavy body on the blocking pool; the future carries its value or exception. */
    template<typename F>
    auto spawn_blocking(F body) -> std::future<decltype(body())>
    {
        using R = decltype(body());
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(body));
        auto future = task->get_future();
        m_blocking.post([task] { (*task)(); });
        return future;
    }

private:
    ThreadPool m_workers;
    ThreadPool m_blocking;
};

}
