#pragma once

// The folders from which an image may be read by a path given as text, and the check of such
// a path. Both sides are canonical, so links are resolved before the test.

#include "common/result.h"
#include "shell/shell.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vd {

/**
 * The user's Download, Desktop, Pictures and Documents folders, in this order, made canonical.
 * A folder the shell cannot resolve, that cannot be made canonical, or that is the home folder
 * itself or "/" is left out.
 */
std::vector<std::filesystem::path> readable_image_folders(Shell const& shell);

/**
 * The canonical form of `path` when it lies, component by component, inside one of the
 * canonical `folders`. Fails with the absolute-path, not-found or outside-the-folders text.
 */
Result<std::filesystem::path> allowed_image_path(std::string const& path, std::vector<std::filesystem::path> const& folders);

}
