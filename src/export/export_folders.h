#pragma once

// Where exports may go: file names, the default export folder, the user's list of allowed
// folders in "export-folders.json", and the target paths inside a folder.

#include "common/result.h"
#include "export/export_file.h"
#include "storage/unicode_text.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vd {

class App;

/** The allowed-folders file in the configuration folder. */
inline constexpr char const* export_folders_file_name = "export-folders.json";

/** Refuses a name with a folder part, a leading dot, "..", or more than 200 bytes, or whose extension is not ".format". */
Status check_export_file_name(std::string const& name, std::string const& format);

/** The data folder's "exports", created; the data folder canonical, "exports" itself as it is named (it is opened without following a link). */
Result<std::filesystem::path> default_export_folder(App const& app);

/** The allowed folders as stored; a missing or unreadable file is an empty list, a malformed one an error. */
Result<std::vector<std::string>> load_export_folders(App const& app);

/** Replaces the allowed-folders file with `folders` as a pretty JSON array, in one step. */
Status save_export_folders(App const& app, std::vector<std::string> const& folders);

/** Parses the text of the allowed-folders file. */
Result<std::vector<std::string>> parse_export_folders(std::string const& text);

/** The text of the allowed-folders file: a JSON array indented by two spaces. */
std::string export_folders_text(std::vector<std::string> const& folders);

/** Held while "export-folders.json" is read, changed and written back. */
std::mutex& export_folders_mutex();

/** Whether two paths have the same components (repeated and trailing separators and inner "." ignored). */
bool same_path_components(std::filesystem::path const& a, std::filesystem::path const& b);

/**
 * The allowed folder that `folder` names (the default one when absent), or the refusal listing the
 * allowed ones. Forms are compared as the system resolves them, but the answer is the folder as it
 * was allowed, so a folder swapped for a link since is not taken for its target.
 */
Result<std::filesystem::path> resolve_export_folder(std::optional<std::string> const& folder, std::filesystem::path const& default_folder,
    std::vector<std::string> const& listed);

/** `folder`/`file_name` when nothing is there, or a file is there and `overwrite`; else the refusal. */
Result<std::filesystem::path> export_target_path(ExportFolder const& folder, std::string const& file_name, bool overwrite);

/** A free name in a folder and its place in the sequence (1 for the name itself, then 2, 3, …). */
struct UniqueExportPath {
    std::string name;
    std::filesystem::path path;
    std::uint64_t index;
};

/** The first of "name.ext", "name 2.ext", "name 3.ext", … from `first_index` on for which nothing exists (links count). */
UniqueExportPath unique_export_path(ExportFolder const& folder, std::string const& file_name, std::uint64_t first_index = 1);

}
