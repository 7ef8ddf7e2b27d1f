#pragma once

// The update commands: `update_check` finds and downloads a newer release and keeps it;
// `update_install` installs the kept release and starts the program anew.

#include "lib/commands.h"
#include "updates/updater.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace vd {

class App;

namespace updates {

class CurlHold;

#ifdef VD_TEST_HOOKS
/** Test seams: settings in place of the build's, and a restart that does not end the process. */
struct TestOverrides {
    UpdaterSettings settings;
    std::function<void(std::filesystem::path const&)> relaunch;
};
#endif

/**
 * The updater from the build's settings, with `VANTREL_DRAW_UPDATE_URL` replacing the endpoints;
 * `curl` keeps libcurl loaded for reading the addresses.
 */
Result<Updater> build_updater(App& app, CurlHold const& curl);

/** `update_check` and `update_install`. */
std::vector<CommandSpec> update_commands();

}

}
