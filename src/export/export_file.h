#pragma once

// Writing one export file: through a temporary file in the same folder and a rename, never
// following a link, and never replacing anything where the file must be new.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vd {

/** What a write may do to an entry already at the target path. */
enum class ExportFileMode {
    Replace,   // an existing file (or link) is replaced in one step; a failure keeps it as it was
    CreateNew, // an existing entry makes the write fail with EEXIST and stays untouched
};

/**
 * Writes `bytes` to `path` through a temporary file created exclusively in the same folder,
 * flushed to the disk and renamed onto `path`. Answers the system error, empty on success; on a
 * failure the temporary file is removed and `path` is as it was.
 */
std::error_code write_export_file(std::filesystem::path const& path, std::string_view bytes, ExportFileMode mode);

}
