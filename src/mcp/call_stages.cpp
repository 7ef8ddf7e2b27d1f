/*
 * Built only with VD_TEST_HOOKS and active only when VD_MCP_STAGES names a file. During a call
 * each CallStage gets a steady-clock time in shared atomics; marking ResponseWritten closes the
 * call, swapping those times back to zero and adding each reached stage's offset from the first
 * stage to running sums. The page's own stage durations, reported through note_page_stages, and
 * the call's script count are summed along with it. A detached thread rewrites the whole file
 * after each closed call.
 */
#include "mcp/call_stages.h"

#ifdef VD_TEST_HOOKS

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vd {

namespace {

// stage_names must follow the enum order, since write_sums labels each sum by its stage index.
constexpr auto stage_count = static_cast<std::size_t>(CallStage::Count);

constexpr std::array<char const*, stage_count> stage_names {
    "headers-read", "body-read", "accepted", "start-recorded", "request-queued", "evaluating", "evaluated", "answer-arrived",
    "answer-parsed", "answer-handed-over", "page-answered", "woken", "response-built", "response-written",
};

char const* stages_file()
{
    // Read once; an empty value counts as unset, and later changes to the variable are ignored.
    static char const* const path = [] {
        char const* value = std::getenv("VD_MCP_STAGES");
        return value && *value ? value : nullptr;
    }();
    return path;
}

std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The current call's stage times (0: not reached) and what the page said of its part.
std::array<std::atomic<std::int64_t>, stage_count> current {};
// note_page_stages fills indices 0 to page_stage_count + 1: the page's durations, then two clock
// gaps.
std::array<std::atomic<std::int64_t>, page_sum_count> page_ns {};
std::atomic<int> scripts { 0 };
std::atomic<bool> page_noted { false };

// Sums over the run; written out whole after every call, off the HTTP thread.
struct Sums {
    std::array<std::int64_t, stage_count> since_start {};
    std::array<std::int64_t, stage_count> counts {};
    std::array<std::int64_t, page_sum_count> page {};
    std::int64_t page_calls { 0 };
    std::int64_t scripts { 0 };
    std::int64_t calls { 0 };
};
std::mutex sums_lock;
std::condition_variable sums_changed;
Sums sums;
// True while the file matches the sums; the writer thread sleeps until a closed call makes it
// false.
bool sums_written { true };

void write_sums(Sums const& s)
{
    std::string text = "calls " + std::to_string(s.calls) + "\nscripts " + std::to_string(s.scripts) + "\n";
    for (std::size_t i = 0; i < stage_count; ++i)
        text += std::string("stage ") + stage_names[i] + " " + std::to_string(s.counts[i]) + " " + std::to_string(s.since_start[i]) + "\n";
    for (int i = 0; i < page_sum_count; ++i)
        text += "page " + std::to_string(i) + " " + std::to_string(s.page_calls) + " " + std::to_string(s.page[i]) + "\n";
    // Writing a side file and renaming it over the target lets a reader see only a whole file; if
    // fopen fails this round is skipped and the next call tries again.
    std::string const temporary = std::string(stages_file()) + ".new";
    if (auto* file = std::fopen(temporary.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        std::rename(temporary.c_str(), stages_file());
    }
}

// Writes the sums whenever they change, so the file's writing does not delay the next request.
void write_sums_for_ever()
{
    std::unique_lock lock(sums_lock);
    for (;;) {
        // Copies under the lock and writes without it, so close_call never waits on file I/O;
        // calls closing during one write are folded into the next copy.
        sums_changed.wait(lock, [] { return !sums_written; });
        Sums copy = sums;
        sums_written = true;
        lock.unlock();
        write_sums(copy);
        lock.lock();
    }
}

void close_call()
{
    std::array<std::int64_t, stage_count> times {};
    for (std::size_t i = 0; i < stage_count; ++i)
        times[i] = current[i].exchange(0, std::memory_order_relaxed);
    int const call_scripts = scripts.exchange(0, std::memory_order_relaxed);
    bool const with_page = page_noted.exchange(false, std::memory_order_relaxed);
    // The first stage marks the call's start; every other stage is summed as an offset from it.
    auto const start = times[0];
    // Only tool calls are summed; a ping or a notification has no accepted call.
    if (start == 0 || times[static_cast<std::size_t>(CallStage::Accepted)] == 0)
        return;
    std::lock_guard lock(sums_lock);
    for (std::size_t i = 0; i < stage_count; ++i) {
        // Unreached stages are 0 and fail this test; e.g. start 1000 and response-written 5000 add
        // 4000 ns and one count.
        if (times[i] >= start) {
            sums.since_start[i] += times[i] - start;
            ++sums.counts[i];
        }
    }
    if (with_page) {
        for (int i = 0; i < page_sum_count; ++i)
            sums.page[i] += page_ns[i].load(std::memory_order_relaxed);
        ++sums.page_calls;
    }
    sums.scripts += call_scripts;
    ++sums.calls;
    sums_written = false;
    static std::once_flag writer;
    // Only the first summed call starts the writer thread.
    std::call_once(writer, [] { std::thread(write_sums_for_ever).detach(); });
    sums_changed.notify_one();
}

}

bool call_stages_on() { return stages_file() != nullptr; }

std::int64_t call_stage_clock() { return now_ns(); }

void mark_call_stage(CallStage stage, std::int64_t at_ns)
{
    if (!call_stages_on())
        return;
    current[static_cast<std::size_t>(stage)].store(at_ns, std::memory_order_relaxed);
    // Closing happens on the thread that marks ResponseWritten, after that stage's own time is
    // stored.
    if (stage == CallStage::ResponseWritten)
        close_call();
}

void mark_call_stage(CallStage stage)
{
    if (call_stages_on())
        mark_call_stage(stage, now_ns());
}

void count_call_script()
{
    if (call_stages_on())
        scripts.fetch_add(1, std::memory_order_relaxed);
}

void note_page_stages(std::span<double const> values)
{
    // Expects page_stage_count durations in milliseconds, then two wall-clock moments in
    // milliseconds; the factor 1e6 turns milliseconds into nanoseconds.
    if (!call_stages_on() || values.size() != page_value_count)
        return;
    for (int i = 0; i < page_stage_count; ++i)
        page_ns[i].store(static_cast<std::int64_t>(values[i] * 1e6), std::memory_order_relaxed);
    // The core's stages are on the monotonic clock, the page's moments on the wall clock.
    auto const wall_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Offset that turns a steady-clock time into wall-clock nanoseconds, so the core's stages can
    // be compared with the page's moments.
    auto const to_wall = wall_ns - now_ns();
    auto const evaluating = current[static_cast<std::size_t>(CallStage::Evaluating)].load(std::memory_order_relaxed) + to_wall;
    auto const arrived = current[static_cast<std::size_t>(CallStage::AnswerArrived)].load(std::memory_order_relaxed) + to_wall;
    // The gap from the core's Evaluating to the page's first moment, then from the page's second
    // moment to AnswerArrived.
    page_ns[page_stage_count].store(static_cast<std::int64_t>(values[page_stage_count] * 1e6) - evaluating, std::memory_order_relaxed);
    page_ns[page_stage_count + 1].store(arrived - static_cast<std::int64_t>(values[page_stage_count + 1] * 1e6), std::memory_order_relaxed);
    page_noted.store(true, std::memory_order_relaxed);
}
}

#endif
