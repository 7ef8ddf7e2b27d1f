#pragma once

// The bridge's two files in the configuration folder: the bearer token "mcp-token" and the
// pause setting "mcp-settings.json".

#include "common/result.h"
#include "common/secret.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vd {

class App;

/** The token file's name. */
inline constexpr char const* token_file_name = "mcp-token";
/** The settings file's name. */
inline constexpr char const* settings_file_name = "mcp-settings.json";
/** A token read from the file must have at least this many bytes after trimming. */
inline constexpr std::size_t min_token_bytes = 32;

/** The configuration folder (created again on every call) joined with `name`, or its error. */
Result<std::filesystem::path> config_file_path(App const& app, std::string const& name);

/** Draws a 48-digit token, writes it as the whole file (mode 0600) and answers it. */
Result<std::string> new_mcp_token(std::filesystem::path const& path);

/**
 * The token in a file's text: trimmed of Unicode white space at both ends, at least 32 bytes,
 * every byte a tab or printable ASCII. None when the text does not qualify.
 */
std::optional<std::string> token_from_text(std::string_view text);

/** The token in the file at `path`, or none when it is missing, unreadable or unfit. */
std::optional<std::string> read_token_file(std::filesystem::path const& path);

/** The settings file's text for a pause flag, exactly as it is written. */
std::string settings_text(bool paused);

/** The pause flag in a settings text; none when the text is not a settings object. */
std::optional<bool> paused_from_text(std::string_view text);

/** The stored pause flag; false on any failure (folder, reading, parsing). */
bool read_paused_setting(App const& app);

/** Writes the settings file; answers the folder error or the system's write error. */
Status write_paused_setting(App const& app, bool paused);

}
