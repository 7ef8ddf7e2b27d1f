#include "export/export_file.h"

#include "common/atomic_file.h"
#include "common/secret.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vd {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

fs::path folder_of(fs::path const& path)
{
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// A hidden name of fixed length, so a long target name never makes the temporary one too long.
std::error_code create_temporary(fs::path const& folder, fs::path& temporary, int& fd)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto suffix = random_hex(8);
        if (!suffix)
            return std::make_error_code(std::errc::io_error);
        temporary = folder / (".vd-export-" + *suffix + ".tmp");
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return {};
        if (errno != EEXIST)
            return last_error();
    }
    return std::make_error_code(std::errc::file_exists);
}

std::error_code write_all(int fd, std::string_view bytes)
{
    char const* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t const written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return last_error();
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0)
        return last_error();
    return {};
}

}

std::error_code write_export_file(fs::path const& path, std::string_view bytes, ExportFileMode mode)
{
    fs::path const folder = folder_of(path);
    fs::path temporary;
    int fd = -1;
    if (auto error = create_temporary(folder, temporary, fd))
        return error;
    auto error = write_all(fd, bytes);
    // Linux releases the descriptor even when close() fails; a failed close may mean lost data.
    if (::close(fd) != 0 && errno != EINTR && !error)
        error = last_error();
    if (!error)
        error = rename_entry(temporary, path, mode == ExportFileMode::Replace ? RenameMode::Replace : RenameMode::NoReplace);
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The file is complete under its name; a folder that cannot be flushed loses nothing now.
    (void)sync_folder(folder);
    return {};
}

}
