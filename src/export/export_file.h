#pragma once

// Writing one export file: through a temporary file in the same folder and a rename, never
// following a link, and never replacing anything where the file must be new. The folder is
// opened once and every step names its entries relative to that open folder, so a folder
// renamed or swapped for a link meanwhile receives nothing, and no temporary file is left.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vd {

/** What a write may do to an entry already at the target path. */
enum class ExportFileMode {
    Replace,   // an existing file (or link) is replaced in one step; a failure keeps it as it was
    CreateNew, // an existing entry makes the write fail with EEXIST and stays untouched
};

/** Whether opening a folder may pass through links. */
enum class FolderLinks {
    Follow, // a folder the user just picked: its path is used as the system resolves it
    Refuse, // an allowed folder: no component may be a link
};

/** A folder held open for writing exports into; closed when destroyed. */
class ExportFolder {
public:
    ExportFolder() = default;
    ExportFolder(ExportFolder&& other) noexcept;
    ExportFolder& operator=(ExportFolder&& other) noexcept;
    ExportFolder(ExportFolder const&) = delete;
    ExportFolder& operator=(ExportFolder const&) = delete;
    ~ExportFolder();

    /**
     * Opens `folder` once. With FolderLinks::Refuse the path must be absolute and is walked from
     * the root one component at a time, none of them followed if it is a link. Answers the system
     * error, ELOOP when a component is a link; empty on success.
     */
    std::error_code open(std::filesystem::path const& folder, FolderLinks links);

    /** The open folder's descriptor, -1 when not open. */
    int descriptor() const { return m_fd; }
    /** The path it was opened by. */
    std::filesystem::path const& path() const { return m_path; }

private:
    int m_fd { -1 };
    std::filesystem::path m_path;
};

/** What is at a name in a folder, the entry itself (a link is not followed). */
enum class EntryKind {
    Nothing, // also when the entry cannot be examined
    File,
    Other, // a folder, a link, anything else
};

/** The kind of the entry `name` in `folder`. */
EntryKind export_entry_kind(ExportFolder const& folder, std::string const& name);

/**
 * Writes `bytes` as `name` in the open `folder` through a temporary file created exclusively
 * there, flushed to the disk and renamed onto `name`, all relative to the folder's descriptor.
 * Answers the system error, empty on success; on a failure the temporary file is removed and
 * `name` is as it was.
 */
std::error_code write_export_file(ExportFolder const& folder, std::string const& name, std::string_view bytes, ExportFileMode mode);

/** The same for a path the user chose: its folder is opened once (links followed), then as above. */
std::error_code write_export_file(std::filesystem::path const& path, std::string_view bytes, ExportFileMode mode);

}
