/*
 * Replaces files durably on Linux. The bytes go to a temporary file that is flushed with fsync,
 * the temporary file is renamed onto the target, and the target's folder is then flushed so that
 * the new name survives a crash. Each step reports a std::error_code, and write_file_atomically
 * stops at the first step that fails and names it. A rename can refuse to replace an existing
 * entry, through renameat2 with RENAME_NOREPLACE or, where that flag is refused, a hard link
 * followed by an unlink.
 */
#include "common/atomic_file.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// The kernel's value of the flag, for C libraries whose headers do not define it.
#    define RENAME_NOREPLACE (1 << 0)
#endif

namespace vd {

namespace fs = std::filesystem;

namespace {

// The category of the single error for entries that are not regular files; its message ignores the
// code.
class FileKindCategory final : public std::error_category {
public:
    char const* name() const noexcept override { return "file kind"; }
    std::string message(int) const override { return "not a regular file"; }
};

// Reads errno, so it must run right after the failing call, before close or any other call can
// change it.
std::error_code last_error() { return std::error_code(errno, std::system_category()); }

std::error_code close_checked(int fd)
{
    // Linux releases the descriptor even when close() reports EINTR, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR)
        return last_error();
    return {};
}

// glibc 2.28 and later wrap renameat2; otherwise the raw system call is made. Either way a failure
// gives -1 with errno set.
int rename_no_replace_syscall(int from_folder, char const* from, int to_folder, char const* to)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    return ::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE);
#else
    return static_cast<int>(::syscall(SYS_renameat2, from_folder, from, to_folder, to, RENAME_NOREPLACE));
#endif
}

// For file systems without RENAME_NOREPLACE: link() never replaces, then the old name goes.
std::error_code rename_by_link(int from_folder, char const* from, int to_folder, char const* to)
{
    if (::linkat(from_folder, from, to_folder, to, 0) != 0)
        return last_error();
    // If the unlink fails, the file keeps both names and the error is returned.
    if (::unlinkat(from_folder, from, 0) != 0)
        return last_error();
    return {};
}

fs::path folder_of(fs::path const& path)
{
    fs::path folder = path.parent_path();
    // A bare name such as doc.json has an empty parent, so its folder is the current one.
    return folder.empty() ? fs::path(".") : folder;
}

}

std::optional<mode_t> replacing_mode(int at, char const* name)
{
    struct stat existing { };
    if (::fstatat(at, name, &existing, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(existing.st_mode))
        return std::nullopt;
    // The permission bits plus owner write: an existing 0444 file gives 0644, and 0600 stays 0600.
    // With AT_SYMLINK_NOFOLLOW a symbolic link gives none.
    return (existing.st_mode & 0777) | S_IWUSR;
}

std::error_code not_a_regular_file_error()
{
    // A function-local static, so the category exists once and outlives every error_code that
    // refers to it; error codes compare categories by address.
    static FileKindCategory const category;
    return std::error_code(1, category);
}

std::error_code write_all(int fd, std::string_view bytes)
{
    char const* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may take only part of the bytes, so the rest is offered again until none is left.
        // EINTR repeats the same call.
        ssize_t const written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return {};
}

std::error_code write_file_durably(fs::path const& path, std::string_view bytes, std::optional<mode_t> mode)
{
    return write_file_durably(path, std::span<std::string_view const>(&bytes, 1), mode);
}

std::error_code write_file_durably(fs::path const& path, std::span<std::string_view const> parts, std::optional<mode_t> mode)
{
    // Non-blocking, so that a FIFO in the way fails at once instead of waiting for a reader.
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode.value_or(0666));
    if (fd < 0)
        return last_error();
    // The open may have reached an existing entry, so its kind is checked on the descriptor itself
    // rather than by a second lookup of the path.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        auto error = last_error();
        ::close(fd);
        return error;
    }
    if (!S_ISREG(info.st_mode)) {
        // Not ours to remove: a FIFO that has a reader, or a device.
        ::close(fd);
        return not_a_regular_file_error();
    }

    // Used only after the entry is known to be a regular file, so removing the partial file never
    // removes a FIFO or a device.
    auto fail = [&](std::error_code error) {
        ::close(fd);
        ::unlink(path.c_str());
        return error;
    };
    // fchmod gives the exact mode, free of the umask and of an existing file's earlier mode.
    if (mode && ::fchmod(fd, *mode) != 0)
        return fail(last_error());
    for (auto const bytes : parts) {
        if (auto error = write_all(fd, bytes))
            return fail(error);
    }
    // The data must be on the disk before the rename makes it visible under the target's name.
    if (::fsync(fd) != 0)
        return fail(last_error());
    if (auto error = close_checked(fd)) {
        ::unlink(path.c_str());
        return error;
    }
    return {};
}

std::error_code rename_entry(fs::path const& from, fs::path const& to, RenameMode mode)
{
    return rename_entry_at(AT_FDCWD, from, AT_FDCWD, to, mode);
}

std::error_code rename_entry_at(int from_folder, fs::path const& from, int to_folder, fs::path const& to, RenameMode mode)
{
    if (mode == RenameMode::Replace) {
        if (::renameat(from_folder, from.c_str(), to_folder, to.c_str()) != 0)
            return last_error();
        return {};
    }
    // Success here means nothing was at the target. EEXIST and any errors other than the two below
    // are returned as they are.
    if (rename_no_replace_syscall(from_folder, from.c_str(), to_folder, to.c_str()) == 0)
        return {};
    // Saved before any other call can change errno.
    int const error = errno;
    // EINVAL: the file system does not know the flag (e.g. some network file systems);
    // ENOSYS: a kernel older than 3.15.
    if (error == EINVAL || error == ENOSYS)
        return rename_by_link(from_folder, from.c_str(), to_folder, to.c_str());
    return std::error_code(error, std::system_category());
}

std::error_code sync_folder(fs::path const& folder)
{
    int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return last_error();
    if (::fsync(fd) != 0) {
        auto error = last_error();
        ::close(fd);
        return error;
    }
    return close_checked(fd);
}

AtomicWriteResult write_file_atomically(fs::path const& target, fs::path const& temporary, std::string_view bytes,
    AtomicWriteOptions const& options)
{
    return write_file_atomically(target, temporary, std::span<std::string_view const>(&bytes, 1), options);
}

AtomicWriteResult write_file_atomically(fs::path const& target, fs::path const& temporary, std::span<std::string_view const> parts,
    AtomicWriteOptions const& options)
{
    // Each step runs only after the one before it succeeded, and a failure returns the step it
    // happened in.
    if (auto error = write_file_durably(temporary, parts, options.mode))
        return { AtomicWriteStep::WriteTemporary, error };
    if (auto error = rename_entry(temporary, target, options.rename))
        return { AtomicWriteStep::Rename, error };
    if (auto error = sync_folder(folder_of(target)))
        return { AtomicWriteStep::SyncFolder, error };
    return {};
}

}
