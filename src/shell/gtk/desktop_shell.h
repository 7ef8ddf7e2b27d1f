#pragma once

// The desktop shell on GTK 3 and WebKitGTK. WebKit's headers stay inside the .cpp file.

#include "common/result.h"
#include "lib/context.h"
#include "lib/dispatcher.h"

#include <functional>
#include <memory>
#include <string>

namespace vd {

class App;
class ManagedState;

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
     * Builds the application and runs the event loop on this thread until the window closes.
     * Answers the process exit code; a shell that cannot start prints one line and answers 101.
     */
    int run(AppContext context);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
