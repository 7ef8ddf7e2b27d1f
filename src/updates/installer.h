#pragma once

// Running a verified package as the installer, and starting the program anew afterwards.

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace vd::updates {

/** The running program's executable file, read before an installer may replace it. */
Result<std::filesystem::path> current_executable();

/**
 * Writes the package to a private temporary file (a fresh 0700 folder; the file created 0600 and
 * made owner-executable once complete), runs it with the application's executable as its one
 * argument and standard input from /dev/null, waits for it and removes it. Fails when it cannot
 * be written or started, or ends without success.
 */
Status run_installer(std::span<std::uint8_t const> package, std::filesystem::path const& application);

/** Starts the executable as a new process and ends this one; answers only when it cannot start. */
Status relaunch(std::filesystem::path const& executable);

}
