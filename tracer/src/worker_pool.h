#pragma once

// Threads kept waiting for work, for loops that hand out thousands of small batches in a row:
// starting threads for every batch, as parallel_for does, would cost more than the batches.

#include "parallel_for.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vd::tracer {

/** A few threads that run batches of independent pieces of work with the calling thread. A batch
    is done when its pieces are, whichever threads ran them: a thread the system has not scheduled
    in time simply finds nothing left, so batches never wait for a slow thread to check in. */
class WorkerPool {
public:
    /** Starts up to thread_limit - 1 threads (fewer on fewer processors, none on one). */
    explicit WorkerPool(unsigned thread_limit = parallel_thread_limit)
    {
        unsigned const processors = std::max(1u, std::thread::hardware_concurrency());
        unsigned const count = std::min({ processors, thread_limit, parallel_thread_limit });
        for (unsigned t = 1; t < count; ++t) {
            try {
                m_threads.emplace_back([this] { serve(); });
            } catch (std::system_error const&) {
                break;
            }
        }
    }

    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;

    ~WorkerPool()
    {
        m_stopping.store(true);
        m_batches.fetch_add(1);
        m_batches.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

    /** Threads that run a batch, the calling one included. */
    unsigned size() const { return static_cast<unsigned>(m_threads.size()) + 1; }

    /** Calls work(i) once for every i below count and returns when all calls are done. An
        exception thrown by a piece is thrown again here (one of them, when several throw). */
    template<typename Work>
    void run(std::size_t count, Work const& work)
    {
        if (m_threads.empty() || count <= 1 || count > piece_mask) {
            for (std::size_t i = 0; i < count; ++i)
                work(i);
            return;
        }
        m_work = &work;
        m_call = [](void const* context, std::size_t i) { (*static_cast<Work const*>(context))(i); };
        m_done.store(0, std::memory_order_relaxed);
        m_failure = nullptr;
        m_batch = (m_batch + 1) & batch_mask;
        m_claims.store((m_batch << 48) | (static_cast<std::uint64_t>(count) << 24), std::memory_order_release);
        m_batches.fetch_add(1);
        if (m_sleeping.load() > 0)
            m_batches.notify_all();
        take();
        // The pieces still running finish on their threads.
        while (m_done.load(std::memory_order_acquire) < count)
            pause();
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    // The claim word: the batch number in bits 48 to 63, its piece count in bits 24 to 47 and
    // the next piece to hand out in bits 0 to 23. A thread that claims a piece of a batch runs
    // it with that batch's work, which stays in place until every piece of it is done.
    static constexpr std::uint64_t piece_mask = (std::uint64_t { 1 } << 24) - 1;
    static constexpr std::uint64_t batch_mask = 0xFFFF;
    // Rounds of pause, then of yielding, before a waiting thread sleeps: batches usually follow
    // one another within a tenth of a millisecond, and a thread woken from sleep comes late.
    // More yielding (2,000 rounds) cost a second more processor time on the benchmark's noisy
    // photograph without a difference in wall time.
    static constexpr int pausing_rounds = 2'000;
    static constexpr int yielding_rounds = 100;

    static void pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    void take()
    {
        for (;;) {
            std::uint64_t const claim = m_claims.fetch_add(1, std::memory_order_acq_rel);
            std::uint64_t const piece = claim & piece_mask;
            if (piece >= ((claim >> 24) & piece_mask))
                return;
            try {
                m_call(m_work, static_cast<std::size_t>(piece));
            } catch (...) {
                std::lock_guard<std::mutex> lock(m_failure_mutex);
                m_failure = std::current_exception();
            }
            m_done.fetch_add(1, std::memory_order_release);
        }
    }

    void serve()
    {
        unsigned seen = 0;
        for (;;) {
            for (int round = 0; round < pausing_rounds + yielding_rounds && m_batches.load() == seen; ++round) {
                if (round < pausing_rounds)
                    pause();
                else
                    std::this_thread::yield();
            }
            if (m_batches.load() == seen) {
                m_sleeping.fetch_add(1);
                m_batches.wait(seen);
                m_sleeping.fetch_sub(1);
            }
            seen = m_batches.load();
            if (m_stopping.load())
                return;
            take();
        }
    }

    std::vector<std::thread> m_threads;
    std::atomic<std::uint64_t> m_claims { 0 };
    // Counts the batches started, for the threads waiting for one.
    std::atomic<unsigned> m_batches { 0 };
    std::atomic<unsigned> m_sleeping { 0 };
    std::atomic<std::size_t> m_done { 0 };
    std::atomic<bool> m_stopping { false };
    std::uint64_t m_batch = 0;
    void const* m_work = nullptr;
    void (*m_call)(void const*, std::size_t) = nullptr;
    std::mutex m_failure_mutex;
    std::exception_ptr m_failure;
};

}
