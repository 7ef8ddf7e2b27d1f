#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>

namespace vd {
namespace {

std::size_t thread_count()
{
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// A pool starts no thread until its first task, then all of its workers: a task that waits for
// others posted after it must not hold them up.
TEST(ThreadPool, StartsItsWorkersWithTheFirstTask)
{
    auto const before = thread_count();
    constexpr std::size_t workers = 4;
    std::atomic<std::size_t> arrived { 0 };
    std::promise<void> all_arrived;
    {
        ThreadPool pool(workers);
        EXPECT_EQ(thread_count(), before);
        for (std::size_t i = 0; i < workers; ++i)
            pool.post([&] {
                if (++arrived == workers)
                    all_arrived.set_value();
                while (arrived < workers)
                    std::this_thread::yield();
            });
        EXPECT_EQ(all_arrived.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(thread_count(), before + workers);
    }
    EXPECT_EQ(thread_count(), before);
}

// Tasks queued when the pool ends still run; a pool that never had one ends at once.
TEST(ThreadPool, EndsAfterItsQueuedTasks)
{
    std::atomic<int> done { 0 };
    {
        ThreadPool pool(2);
        for (int i = 0; i < 100; ++i)
            pool.post([&] { ++done; });
    }
    EXPECT_EQ(done, 100);
    { ThreadPool idle(8); }
    Runtime runtime;
    EXPECT_EQ(runtime.spawn_blocking([] { return 7; }).get(), 7);
}

}
}
