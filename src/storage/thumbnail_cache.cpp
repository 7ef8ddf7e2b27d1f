#include "storage/thumbnail_cache.h"

#include "common/json.h"
#include "lib/folders.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace vd {

namespace fs = std::filesystem;

namespace {

// The cache files' layout: one line of JSON naming the format, the documents folder and the file's
// key, then the thumbnail as it was handed over. Only the line is parsed, so a listing of many
// documents reads its thumbnails without parsing them. A file of another format counts as missing.
constexpr int cache_format = 2;

std::string hex64(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// One subfolder per documents folder, named after a hash of its path; the path itself is kept
// in every file too, so two folders of one hash never see each other's thumbnails.
std::string folder_slot(fs::path const& folder)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : folder.native())
        hash = (hash ^ c) * 1099511628211ull;
    return hex64(hash);
}

Json key_json(FileKey const& key) { return Json::array({ key.size, key.device, key.inode, key.modified_ns, key.changed_ns }); }

}

std::string file_stamp(FileKey const& key)
{
    return std::to_string(key.size) + "-" + std::to_string(key.device) + "-" + std::to_string(key.inode) + "-" + std::to_string(key.modified_ns) + "-"
        + std::to_string(key.changed_ns);
}

std::optional<fs::path> thumbnail_cache_root()
{
    auto folder = cache_dir();
    if (!folder)
        return std::nullopt;
    return *folder / "thumbnails";
}

ThumbnailCache::ThumbnailCache(std::optional<fs::path> root, fs::path folder)
    : m_folder(std::move(folder))
{
    if (root)
        m_files = *root / folder_slot(m_folder);
}

std::optional<std::string> ThumbnailCache::find(std::string const& file_name, FileKey const& key) const
{
    if (!m_files)
        return std::nullopt;
    int fd = ::open((*m_files / file_name).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > 2 * max_thumbnail_bytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    auto const end_of_header = text.find('\n');
    if (end_of_header == std::string::npos)
        return std::nullopt;
    auto header = Json::parse(std::string_view(text).substr(0, end_of_header), nullptr, false);
    if (!header.is_object() || header.value("format", 0) != cache_format)
        return std::nullopt;
    auto folder = header.find("folder");
    auto stored_key = header.find("key");
    if (folder == header.end() || !folder->is_string() || folder->get<std::string>() != m_folder.native() || stored_key == header.end()
        || *stored_key != key_json(key))
        return std::nullopt;
    text.erase(0, end_of_header + 1);
    return text;
}

bool ThumbnailCache::store(std::string const& file_name, FileKey const& key, std::string const& thumbnail) const
{
    if (!m_files || !create_folder(*m_files, 0700))
        return false;
    Json header { { "format", cache_format }, { "folder", m_folder.native() }, { "key", key_json(key) } };
    return write_cache_file(*m_files / file_name, header.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n" + thumbnail);
}

void ThumbnailCache::keep_only(std::set<std::string> const& listed) const
{
    if (!m_files)
        return;
    std::error_code error;
    for (fs::directory_iterator it(*m_files, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!listed.contains(name))
            fs::remove(it->path(), error);
    }
}

}
