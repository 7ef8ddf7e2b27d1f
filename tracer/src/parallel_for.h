#pragma once

// Runs independent pieces of work on a few threads. Each piece writes only its own result, so
// the results, and whatever is made of them in order afterwards, do not depend on how the
// pieces were shared out or in which order they finished.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace vd::tracer {

/** Most threads a call uses, the calling thread included. */
inline constexpr unsigned parallel_thread_limit = 8;

/** Calls work(i) once for every i below count, i ascending per thread, on up to thread_limit
    threads (parallel_thread_limit at most); returns when all calls are done. With one processor,
    or when no thread can be started, the calling thread does everything. An exception thrown by
    a piece is thrown again here once the threads are joined (the one of the lowest piece that
    threw). */
template<typename Work>
void parallel_for(std::size_t count, Work const& work, unsigned thread_limit = parallel_thread_limit)
{
    unsigned const processors = std::max(1u, std::thread::hardware_concurrency());
    auto const thread_count = static_cast<unsigned>(std::min<std::size_t>({ count, processors, thread_limit, parallel_thread_limit }));
    std::atomic<std::size_t> next { 0 };
    std::vector<std::exception_ptr> failures(count);
    auto run = [&] {
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count; i = next.fetch_add(1, std::memory_order_relaxed)) {
            try {
                work(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < thread_count; ++t) {
        try {
            threads.emplace_back(run);
        } catch (std::system_error const&) {
            break;
        }
    }
    run();
    for (auto& thread : threads)
        thread.join();
    for (auto const& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

}
