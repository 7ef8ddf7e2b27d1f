#include "runtime/runtime.h"

#include <algorithm>

namespace vd {

ThreadPool::ThreadPool(std::size_t threads)
    : m_size(std::max<std::size_t>(threads, 1))
{
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void ThreadPool::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        // The workers start with the first task: most starts post none before the window is up.
        if (m_threads.empty()) {
            m_threads.reserve(m_size);
            for (std::size_t i = 0; i < m_size; ++i)
                m_threads.emplace_back([this] { work(); });
        }
    }
    m_wake.notify_one();
}

void ThreadPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }
}

static std::size_t worker_count()
{
    auto cores = std::thread::hardware_concurrency();
    return cores == 0 ? 4 : cores;
}

// Blocking bodies wait on dialogs and disks, so the pool is wider than the core count; a body
// waiting for a dialog must not starve export or tracing work queued behind it.
Runtime::Runtime()
    : m_workers(worker_count())
    , m_blocking(std::max<std::size_t>(16, worker_count() * 2))
{
}

}
