#pragma once

// The desktop shell on GTK 3 and WebKitGTK. WebKit's headers stay inside the .cpp file.

#include "common/result.h"
#include "lib/context.h"
#include "lib/dispatcher.h"

#include <functional>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>

namespace vd {

class App;
class ManagedState;

/** Test hook: notes when a step of the start was reached, for the start-up benchmark (no-op otherwise). */
void note_start_step(char const* name);

/**
 * What the window waits for, made while the shell and the toolkit start: sets the drawing
 * environment (before any other thread exists), then runs `work` on a thread of its own with a
 * large stack. `work` may not touch the toolkit.
 */
class Preparation {
public:
    explicit Preparation(std::function<Result<AppContext>()> work);
    ~Preparation();
    Preparation(Preparation const&) = delete;
    Preparation& operator=(Preparation const&) = delete;

    /** Waits for the work; prints why it failed and answers nullopt when it did. */
    std::optional<AppContext> take();

private:
    void wait();

    std::function<Result<AppContext>()> m_work;
    std::optional<Result<AppContext>> m_result;
    pthread_t m_thread {};
    bool m_started { false };
};

class DesktopShellBuilder {
public:
    DesktopShellBuilder();
    ~DesktopShellBuilder();

    /** Records a shell service by name (the opener, the dialog service, the updater). */
    void register_service(std::string name);
    ManagedState& managed_state();
    void set_setup(std::function<Status(App&)> hook);
    void set_invoke_handler(std::function<bool(App&, InvokeMessage)> handler);

    /**
     * Builds the application and runs the event loop on this thread until the window closes;
     * the preparation is waited for once the toolkit has started, before the window exists.
     * Answers the process exit code; a shell that cannot start prints one line and answers 101.
     */
    int run(Preparation& preparation);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
