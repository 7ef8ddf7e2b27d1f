/*
 * Stands in for the platform shell in core tests. Known folders come from the public map, emitted
 * events are appended to `events`, and tasks posted to the main thread wait in a queue until the
 * test calls run_main. Every dialog answers at once with no path, or with false for a question.
 */
#pragma once

// A shell without a window for core tests: folders from a map, events recorded, the main loop
// a queue the test drains.

#include "shell/shell.h"

#include <deque>
#include <map>
#include <mutex>

namespace vd::testing {

class FakeShell final : public Shell, public Dialogs {
public:
    std::map<KnownFolder, std::filesystem::path> folders;

    // A folder missing from the map gives an error rather than a default path.
    Result<std::filesystem::path> known_folder(KnownFolder folder) const override
    {
        auto it = folders.find(folder);
        if (it == folders.end())
            return make_error("unknown path");
        return it->second;
    }

    // Guarded by the same mutex as the task queue; the payload is stored as nlohmann::json next to
    // the event name.
    void emit(std::string const& event, Json const& payload) override
    {
        std::lock_guard lock(m_mutex);
        events.emplace_back(event, nlohmann::json(payload));
    }

    void post_to_main(std::function<void()> task) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        // Notifies after the lock is released, waking run_main if it is waiting for a task.
        m_wake.notify_all();
    }

    /** Runs posted tasks until `count` have run or the time is up; answers how many ran. */
    int run_main(int count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        int ran = 0;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (ran < count) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                // wait_until returns false only when the deadline passes with the queue still
                // empty, ending the loop early: with count 3 and one posted task, run_main returns
                // 1 after the limit.
                if (!m_wake.wait_until(lock, deadline, [this] { return !m_tasks.empty(); }))
                    break;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // The task runs outside the lock, so it can post further tasks or emit events without
            // deadlocking.
            task();
            ++ran;
        }
        return ran;
    }

    // The shell serves as its own dialogs.
    Dialogs& dialogs() override { return *this; }
    std::future<std::optional<std::filesystem::path>> open_file(std::string, std::vector<FileFilter>) override { return none(); }
    std::future<std::optional<std::filesystem::path>> save_file(std::string, std::string, std::vector<FileFilter>) override { return none(); }
    std::future<std::optional<std::filesystem::path>> pick_folder(std::string) override { return none(); }
    std::future<bool> ask(AskRequest) override
    {
        std::promise<bool> p;
        p.set_value(false);
        return p.get_future();
    }

    std::vector<std::pair<std::string, nlohmann::json>> events;

private:
    static std::future<std::optional<std::filesystem::path>> none()
    {
        std::promise<std::optional<std::filesystem::path>> p;
        p.set_value(std::nullopt);
        return p.get_future();
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
};

}
