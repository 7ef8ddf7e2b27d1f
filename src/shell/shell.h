#pragma once

// What the core asks of the desktop shell. Core code depends on this interface only, so every
// piece can run without a window (the test harness implements it without GTK).

#include "common/json.h"
#include "common/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vd {

/** The user's folders the path resolver knows. */
enum class KnownFolder {
    Config,    // per-user configuration base ($XDG_CONFIG_HOME or ~/.config)
    Data,      // per-user data base ($XDG_DATA_HOME or ~/.local/share)
    Documents,
    Download,
    Desktop,
    Pictures,
    Home,
};

/** One filter of a file dialog: a label and extensions without dots. */
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

/** A yes/no question. Labels are the button texts. */
struct AskRequest {
    std::string message;
    std::string title;
    std::string kind; // "info", "warning" or "error"
    std::string yes_label;
    std::string no_label;
};

/** Native dialogs. Every call may come from any thread; the answer arrives through a future. */
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual std::future<std::optional<std::filesystem::path>> open_file(std::string title, std::vector<FileFilter> filters) = 0;
    virtual std::future<std::optional<std::filesystem::path>> save_file(std::string title, std::string default_name, std::vector<FileFilter> filters) = 0;
    virtual std::future<std::optional<std::filesystem::path>> pick_folder(std::string title) = 0;
    virtual std::future<bool> ask(AskRequest request) = 0;
};

class Shell {
public:
    virtual ~Shell() = default;

    /** The folder, or the resolver's error text ("unknown path" when it has none). */
    virtual Result<std::filesystem::path> known_folder(KnownFolder) const = 0;

    /** Sends an event to every listener of the page. Safe from any thread. */
    virtual void emit(std::string const& event, Json const& payload) = 0;

    /**
     * Sends events in this order, as one delivery where the shell has one (one script in the
     * desktop window, so none of them waits for a second wake of the page). Safe from any thread.
     */
    virtual void emit_together(std::vector<std::pair<std::string, Json>> const& events)
    {
        for (auto const& [event, payload] : events)
            emit(event, payload);
    }

    /** Runs a task on the main loop. Safe from any thread. */
    virtual void post_to_main(std::function<void()> task) = 0;

    /**
     * Keeps the main loop from sleeping for about this long, so that what arrives meanwhile (a
     * page's answer, the next request) is taken at once rather than after a wake. Nothing where
     * the shell has no such loop. Safe from any thread.
     */
    virtual void stay_awake(std::chrono::microseconds) { }

    virtual Dialogs& dialogs() = 0;
};

}
