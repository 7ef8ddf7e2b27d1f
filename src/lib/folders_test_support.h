#pragma once

// Test helpers for code that takes the application handle: an App over the test FakeShell whose
// path resolver answers folders under a temporary root, environment variables set for one test,
// and a temporary folder removed afterwards. Only test files include this.

#include "lib/app.h"
#include "runtime/runtime.h"
#include "shell/shell.h"
#include "testing/fake_shell.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <unistd.h>

namespace vd::test_support {

/** A fresh folder under the system's temporary folder, removed with everything in it. */
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vd-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (made == nullptr)
            std::abort();
        m_path = made;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(TemporaryFolder const&) = delete;
    TemporaryFolder& operator=(TemporaryFolder const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

/** Sets (or unsets) an environment variable until the end of the scope. */
class ScopedEnv {
public:
    ScopedEnv(char const* name, std::optional<std::string> value)
        : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_old = old;
        apply(value);
    }
    ~ScopedEnv() { apply(m_old); }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

    void set(std::optional<std::string> const& value) { apply(value); }

private:
    void apply(std::optional<std::string> const& value)
    {
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

/** An application handle over a FakeShell whose known folders lie under a temporary root. */
class TestApp {
public:
    TestApp()
        : m_app(m_shell, m_runtime)
    {
        m_shell.folders[KnownFolder::Config] = m_root.path() / "config-home";
        m_shell.folders[KnownFolder::Documents] = m_root.path() / "home" / "Documents";
    }

    App& app() { return m_app; }
    testing::FakeShell& shell() { return m_shell; }
    std::filesystem::path const& root() const { return m_root.path(); }

private:
    TemporaryFolder m_root;
    testing::FakeShell m_shell;
    Runtime m_runtime;
    App m_app;
};

}
