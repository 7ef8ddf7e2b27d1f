#include "export/export_file.h"

#include "common/atomic_file.h"
#include "common/secret.h"

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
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

// Opens `name` inside `parent` as a folder without following it; a link there answers ELOOP
// (the system says ENOTDIR for a link opened as a folder without following it).
int open_child_folder(int parent, fs::path const& name, int access, std::error_code& error)
{
    int fd = ::openat(parent, name.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | access);
    // A folder one may write into but not list can still be written into; it is only not flushed.
    if (fd < 0 && errno == EACCES && access != O_PATH)
        fd = ::openat(parent, name.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_PATH);
    if (fd >= 0)
        return fd;
    error = last_error();
    struct stat info { };
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return -1;
}

// A hidden name of fixed length, so a long target name never makes the temporary one too long.
std::error_code create_temporary(int folder, std::string& temporary, int& fd)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto suffix = random_hex(8);
        if (!suffix)
            return std::make_error_code(std::errc::io_error);
        temporary = ".vd-export-" + *suffix + ".tmp";
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return {};
        if (errno != EEXIST)
            return last_error();
    }
    return std::make_error_code(std::errc::file_exists);
}

std::error_code write_and_flush(int fd, std::string_view bytes)
{
    if (auto error = write_all(fd, bytes))
        return error;
    if (::fsync(fd) != 0)
        return last_error();
    return {};
}

}

ExportFolder::ExportFolder(ExportFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
{
}

ExportFolder& ExportFolder::operator=(ExportFolder&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

ExportFolder::~ExportFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::error_code ExportFolder::open(fs::path const& folder, FolderLinks links)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path = folder;
    if (links == FolderLinks::Follow) {
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0 && errno == EACCES)
            m_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return m_fd >= 0 ? std::error_code() : last_error();
    }
    if (!folder.is_absolute())
        return std::make_error_code(std::errc::invalid_argument);
    // Component by component: the folders on the way only need to be passed through (O_PATH);
    // the last one is read-only, so it can be flushed after a rename.
    std::vector<fs::path> parts;
    for (auto const& part : folder.relative_path()) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::make_error_code(std::errc::invalid_argument);
        parts.push_back(part);
    }
    int fd = ::open("/", O_DIRECTORY | O_CLOEXEC | (parts.empty() ? O_RDONLY : O_PATH));
    if (fd < 0)
        return last_error();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::error_code error;
        int next = open_child_folder(fd, parts[i], i + 1 == parts.size() ? O_RDONLY : O_PATH, error);
        ::close(fd);
        if (next < 0)
            return error;
        fd = next;
    }
    m_fd = fd;
    return {};
}

EntryKind export_entry_kind(ExportFolder const& folder, std::string const& name)
{
    struct stat info { };
    // An entry that cannot be examined counts as none: the write then reports why.
    if (::fstatat(folder.descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return EntryKind::Nothing;
    return S_ISREG(info.st_mode) ? EntryKind::File : EntryKind::Other;
}

std::error_code write_export_file(ExportFolder const& folder, std::string const& name, std::string_view bytes, ExportFileMode mode)
{
    int const at = folder.descriptor();
    std::string temporary;
    int fd = -1;
    if (auto error = create_temporary(at, temporary, fd))
        return error;
    std::error_code error;
    // A file replaced keeps its permissions, as a document saved does.
    if (auto const kept = mode == ExportFileMode::Replace ? replacing_mode(at, name.c_str()) : std::nullopt; kept && ::fchmod(fd, *kept) != 0)
        error = last_error();
    if (!error)
        error = write_and_flush(fd, bytes);
    // Linux releases the descriptor even when close() fails; a failed close may mean lost data.
    if (::close(fd) != 0 && errno != EINTR && !error)
        error = last_error();
    if (!error)
        error = rename_entry_at(at, temporary, at, name, mode == ExportFileMode::Replace ? RenameMode::Replace : RenameMode::NoReplace);
    if (error) {
        ::unlinkat(at, temporary.c_str(), 0);
        return error;
    }
    // The file is complete under its name; a folder that cannot be flushed loses nothing now.
    (void)::fsync(at);
    return {};
}

std::error_code write_export_file(fs::path const& path, std::string_view bytes, ExportFileMode mode)
{
    ExportFolder folder;
    if (auto error = folder.open(folder_of(path), FolderLinks::Follow))
        return error;
    return write_export_file(folder, path.filename().string(), bytes, mode);
}

}
