#include "common/atomic_file.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#    define RENAME_NOREPLACE (1 << 0)
#endif

namespace vd {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

std::error_code close_checked(int fd)
{
    // Linux releases the descriptor even when close() reports EINTR, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR)
        return last_error();
    return {};
}

int rename_no_replace_syscall(char const* from, char const* to)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#endif
}

// For file systems without RENAME_NOREPLACE: link() never replaces, then the old name goes.
std::error_code rename_by_link(fs::path const& from, fs::path const& to)
{
    if (::link(from.c_str(), to.c_str()) != 0)
        return last_error();
    if (::unlink(from.c_str()) != 0)
        return last_error();
    return {};
}

fs::path folder_of(fs::path const& path)
{
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}

std::error_code write_file_durably(fs::path const& path, std::string_view bytes, std::optional<mode_t> mode)
{
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode.value_or(0666));
    if (fd < 0)
        return last_error();

    auto fail = [&](std::error_code error) {
        ::close(fd);
        ::unlink(path.c_str());
        return error;
    };
    if (mode && ::fchmod(fd, *mode) != 0)
        return fail(last_error());
    char const* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t const written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_error());
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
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
    if (mode == RenameMode::Replace) {
        if (::rename(from.c_str(), to.c_str()) != 0)
            return last_error();
        return {};
    }
    if (rename_no_replace_syscall(from.c_str(), to.c_str()) == 0)
        return {};
    int const error = errno;
    // EINVAL: the file system does not know the flag (e.g. some network file systems);
    // ENOSYS: a kernel older than 3.15.
    if (error == EINVAL || error == ENOSYS)
        return rename_by_link(from, to);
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
    if (auto error = write_file_durably(temporary, bytes, options.mode))
        return { AtomicWriteStep::WriteTemporary, error };
    if (auto error = rename_entry(temporary, target, options.rename))
        return { AtomicWriteStep::Rename, error };
    if (auto error = sync_folder(folder_of(target)))
        return { AtomicWriteStep::SyncFolder, error };
    return {};
}

}
