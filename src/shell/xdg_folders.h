#pragma once

// The user's folders on Linux, read from the environment and the XDG user-dirs file on every
// call, so nothing is cached between commands.

#include "common/result.h"
#include "shell/shell.h"

#include <filesystem>

namespace vd {

/** Resolves a known folder the way the desktop does; "unknown path" when it has none. */
Result<std::filesystem::path> xdg_known_folder(KnownFolder folder);

}
