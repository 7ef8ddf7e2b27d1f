#pragma once

// The application folders: the configuration folder and the data folder, each
// movable by an environment variable, resolved and created anew on every call (no cache).

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace vd {

class App;

/** The override variable of the configuration folder. */
inline constexpr char const* config_dir_variable = "VANTREL_DRAW_CONFIG_DIR";
/** The override variable of the data folder. */
inline constexpr char const* data_dir_variable = "VANTREL_DRAW_DATA_DIR";
/** The name joined onto the user's configuration base for the default configuration folder. */
inline constexpr char const* application_identifier = "com.quennick.vantrel-draw";
/** The name joined onto the user's Documents folder for the default data folder. */
inline constexpr char const* data_folder_name = "Vantrel Draw";

/**
 * Reads an environment variable as an operating-system string and answers one of three
 * outcomes: an empty optional when it is not set; the path, unchanged, when it is absolute
 * (on Linux: it starts with "/"); or the error "<NAME> must be an absolute path"
 * (an empty value included).
 */
Result<std::optional<std::filesystem::path>> env_absolute_path(char const* name);

/**
 * Creates `folder` with every missing parent; an existing folder (or a link to one) is fine.
 * The folder itself is created with `mode` (less the umask), its parents with 0777 (less the
 * umask); an existing folder keeps its mode. Fails with the system's error text alone.
 */
Status create_folder(std::filesystem::path const& folder, mode_t mode = 0777);

/**
 * The configuration folder, created: VANTREL_DRAW_CONFIG_DIR, else the shell's configuration
 * base joined with "com.quennick.vantrel-draw". A folder we create is made 0700, since it will hold the agent token.
 * Fails with the variable's error, the path resolver's error or the system's error text alone.
 */
Result<std::filesystem::path> config_dir(App const& app);

/**
 * The data folder, created: VANTREL_DRAW_DATA_DIR, else the user's Documents folder joined
 * with "Vantrel Draw". Fails with the variable's error, the path resolver's error or the
 * system's error text alone.
 */
Result<std::filesystem::path> data_dir(App const& app);

/**
 * The cache folder (not created): `$XDG_CACHE_HOME` when absolute, else `$HOME/.cache`, joined
 * with the application identifier; none when neither gives an absolute path.
 */
std::optional<std::filesystem::path> cache_dir();

}
