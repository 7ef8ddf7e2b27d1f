#pragma once

// The application handle that commands receive: the shell, the managed state and the runtime.

#include "lib/managed_state.h"
#include "runtime/runtime.h"
#include "shell/shell.h"

namespace vd {

class App {
public:
    App(Shell& shell, Runtime& runtime)
        : m_shell(shell)
        , m_runtime(runtime)
    {
    }

    Shell& shell() const { return m_shell; }
    Runtime& runtime() const { return m_runtime; }
    ManagedState& state() { return m_state; }
    ManagedState const& state() const { return m_state; }

private:
    Shell& m_shell;
    Runtime& m_runtime;
    ManagedState m_state;
};

}
