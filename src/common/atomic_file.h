#pragma once

// Durable file replacement through a temporary file: write the bytes to the
// temporary file, flush it to the disk, rename it onto the final path, flush the folder. A
// failure at any step leaves the final path as it was (or, after the rename, already complete).
// Shared by document storage, exports and settings.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace vd {

/** Whether a rename may replace an entry already at the target. */
enum class RenameMode {
    Replace,   // an existing file at the target is replaced in one step
    NoReplace, // an existing entry at the target makes the rename fail with EEXIST
};

/** The error of an entry that must be a regular file and is not (a FIFO, a socket, a device); its text is "not a regular file". */
std::error_code not_a_regular_file_error();

/**
 * The mode of a file written in place of the one `at` names (a link is not followed): its
 * permission bits, so a private file stays private and a shared one shared, with the owner still
 * able to write. None when nothing, or no regular file, is there.
 */
std::optional<mode_t> replacing_mode(int at, char const* name);

/** Writes all of `bytes` to an open file, again after an interrupted call. Answers the system error, empty on success. */
std::error_code write_all(int fd, std::string_view bytes);

/**
 * Writes all of `bytes` to `path` (created, or truncated when it exists) and flushes the file to
 * the disk. A link at `path` is not followed (the open fails); the open never blocks, and an
 * existing entry that is not a regular file is refused and left in place. With `mode` the file gets exactly
 * that mode, else a new file gets 0666 less the umask. Answers the system error, empty on
 * success; on a failure after the open the partial file is removed.
 */
std::error_code write_file_durably(std::filesystem::path const& path, std::string_view bytes, std::optional<mode_t> mode = {});

/** The same for bytes given in parts, written one after another (no joined copy is made). */
std::error_code write_file_durably(std::filesystem::path const& path, std::span<std::string_view const> parts, std::optional<mode_t> mode = {});

/**
 * Renames `from` to `to` (same file system), replacing an existing file or never replacing
 * anything (renameat2 RENAME_NOREPLACE; where the file system lacks it, a hard link and an
 * unlink, which also never replace). Answers the system error, empty on success.
 */
std::error_code rename_entry(std::filesystem::path const& from, std::filesystem::path const& to, RenameMode mode);

/** The same with each path relative to an open folder (or AT_FDCWD), as renameat2 takes them. */
std::error_code rename_entry_at(int from_folder, std::filesystem::path const& from, int to_folder, std::filesystem::path const& to, RenameMode mode);

/** Flushes a folder's entries (names just created, renamed or removed) to the disk. */
std::error_code sync_folder(std::filesystem::path const& folder);

/** The step of `write_file_atomically` that failed. */
enum class AtomicWriteStep {
    WriteTemporary, // opening, writing or flushing the temporary file; the target is untouched
    Rename,         // renaming it onto the target; the temporary file stays behind
    SyncFolder,     // flushing the folder after the rename; the target has the new bytes
};

/** The outcome of `write_file_atomically`: success, or the failed step and its system error. */
struct AtomicWriteResult {
    AtomicWriteStep step { AtomicWriteStep::WriteTemporary };
    std::error_code error {};

    bool ok() const { return !error; }
};

/** What `write_file_atomically` may do besides the defaults. */
struct AtomicWriteOptions {
    RenameMode rename { RenameMode::Replace };
    std::optional<mode_t> mode {}; // the file's exact mode (e.g. 0600 for secrets)
};

/**
 * Replaces `target` with `bytes` through `temporary` (which must be on the same file system,
 * normally in the same folder): write_file_durably, rename_entry, sync_folder of the target's
 * folder. Never leaves a truncated or partly written target behind.
 */
AtomicWriteResult write_file_atomically(std::filesystem::path const& target, std::filesystem::path const& temporary,
    std::string_view bytes, AtomicWriteOptions const& options = {});

/** The same for bytes given in parts. */
AtomicWriteResult write_file_atomically(std::filesystem::path const& target, std::filesystem::path const& temporary,
    std::span<std::string_view const> parts, AtomicWriteOptions const& options = {});

}
