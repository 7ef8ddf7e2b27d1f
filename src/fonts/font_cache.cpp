/*
 * Keeps parsed font-face details on disk so that a start can skip font files whose size and times
 * have not changed. FontCache::write serialises the path-keyed map through Writer as a magic tag,
 * a body and a checksum of the body. FontCache::read checks all three and decodes the body with
 * Reader; any overrun or mismatch yields an empty cache. build_font_database lists the font files
 * and stamps each with stat. It then either takes every face from the cache, or mixes cached and
 * freshly parsed files and writes a new cache.
 */
#include "fonts/font_cache.h"

#include "fonts/font_file.h"
#include "lib/folders.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vd {

namespace {

// Bumped whenever the layout below or what a face records changes.
constexpr char kMagic[8] = { 'V', 'D', 'F', 'O', 'N', 'T', 'S', '3' };
// Far above any real cache (every face's coverage of a large CJK set is under a few MB).
constexpr std::uint64_t kMaxCacheBytes = 256ull * 1024 * 1024;

// 64-bit FNV-1a: each byte is xored into the hash, which is then multiplied by the prime. It
// catches damage such as truncation or a flipped byte in the body.
std::uint64_t fnv1a(std::string_view bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

class Writer {
public:
    // Copies the value's raw bytes in host byte order, and Reader::number copies them back the
    // same way.
    template <typename T> void number(T value)
    {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        m_out.append(bytes, sizeof(T));
    }
    void text(std::string const& value)
    {
        number<std::uint32_t>(static_cast<std::uint32_t>(value.size()));
        m_out += value;
    }
    std::string& out() { return m_out; }

private:
    std::string m_out;
};

// Reads what Writer wrote; any read past the end leaves it failed, and later reads give zeros.
class Reader {
public:
    explicit Reader(std::string_view in)
        : m_in(in)
    {
    }
    template <typename T> T number()
    {
        T value {};
        if (!take(sizeof(T)))
            return value;
        std::memcpy(&value, m_in.data() + m_at - sizeof(T), sizeof(T));
        return value;
    }
    std::string text()
    {
        auto size = number<std::uint32_t>();
        if (!take(size))
            return {};
        return std::string(m_in.substr(m_at - size, size));
    }
    // A count of items of at least `item_bytes` each that the rest of the input could hold.
    std::uint32_t count(std::size_t item_bytes)
    {
        auto n = number<std::uint32_t>();
        // Rejects a count that the remaining bytes cannot hold before any loop or reserve uses it.
        // Example: 20 bytes left with items of at least 8 bytes allow at most 2, so a count of 3
        // fails and yields 0.
        if (n > (m_in.size() - m_at) / item_bytes)
            m_failed = true;
        return m_failed ? 0 : n;
    }
    bool failed() const { return m_failed; }
    bool at_end() const { return m_at == m_in.size(); }

private:
    bool take(std::size_t size)
    {
        // The size is compared with the remaining length rather than added to m_at, so a huge
        // length cannot overflow. Once the reader has failed, every later take fails too.
        if (m_failed || size > m_in.size() - m_at) {
            m_failed = true;
            return false;
        }
        m_at += size;
        return true;
    }
    std::string_view m_in;
    std::size_t m_at { 0 };
    bool m_failed { false };
};

// Nanosecond times are seconds times 10^9 plus nanoseconds, e.g. tv_sec 2 and tv_nsec 5 give
// 2000000005. The change time moves on any inode change and cannot be set back the way the
// modification time can. Returns nullopt when stat fails.
std::optional<FontFileStamp> stamp_of(std::filesystem::path const& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FontFileStamp {
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
        static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec,
    };
}

}

FontCache FontCache::read(std::filesystem::path const& file)
{
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    // A valid file holds at least the 8-byte magic and the 8-byte checksum, so anything under 16
    // bytes, or above the cap, counts as no cache.
    if (error || size > kMaxCacheBytes || size < sizeof(kMagic) + 8)
        return {};
    std::ifstream stream(file, std::ios::binary);
    std::string bytes(size, '\0');
    if (!stream.read(bytes.data(), static_cast<std::streamsize>(size)))
        return {};
    std::string_view all(bytes);
    if (all.substr(0, sizeof(kMagic)) != std::string_view(kMagic, sizeof(kMagic)))
        return {};
    // The checksum covers only the bytes between the magic and itself, as write computes it.
    auto body = all.substr(sizeof(kMagic), all.size() - sizeof(kMagic) - 8);
    std::uint64_t checksum = 0;
    std::memcpy(&checksum, all.data() + all.size() - 8, 8);
    if (checksum != fnv1a(body))
        return {};

    FontCache cache;
    Reader in(body);
    // A file record needs at least 32 bytes: a 4-byte path length, the 24-byte stamp and a 4-byte
    // face count. A face needs 16: index 4, weight 2, stretch 1, style 1 and two counts of 4. A
    // name or a range needs 8.
    auto file_count = in.count(4 + 24 + 4);
    for (std::uint32_t f = 0; f < file_count && !in.failed(); ++f) {
        auto path = in.text();
        CachedFontFile entry;
        entry.stamp.size = in.number<std::uint64_t>();
        entry.stamp.mtime_ns = in.number<std::int64_t>();
        entry.stamp.ctime_ns = in.number<std::int64_t>();
        auto face_count = in.count(4 + 2 + 1 + 1 + 4 + 4);
        for (std::uint32_t i = 0; i < face_count && !in.failed(); ++i) {
            FaceInfo face;
            face.index = in.number<std::uint32_t>();
            face.weight = in.number<std::uint16_t>();
            face.stretch = in.number<std::uint8_t>();
            auto style = in.number<std::uint8_t>();
            // A style byte beyond the last enumerator cannot come from write, so the whole cache
            // is dropped.
            if (style > static_cast<std::uint8_t>(FontStyle::Oblique))
                return {};
            face.style = static_cast<FontStyle>(style);
            auto name_count = in.count(8);
            for (std::uint32_t n = 0; n < name_count && !in.failed(); ++n) {
                auto name = in.text();
                auto language = in.text();
                face.families.push_back({ std::move(name), std::move(language) });
            }
            auto range_count = in.count(8);
            face.coverage.reserve(range_count);
            for (std::uint32_t r = 0; r < range_count && !in.failed(); ++r) {
                auto first = in.number<std::uint32_t>();
                auto last = in.number<std::uint32_t>();
                face.coverage.emplace_back(first, last);
            }
            entry.faces.push_back(std::move(face));
        }
        cache.files.emplace(std::move(path), std::move(entry));
    }
    // Leftover bytes are rejected as firmly as overruns, so the body must match the layout
    // exactly.
    if (in.failed() || !in.at_end())
        return {};
    return cache;
}

bool FontCache::write(std::filesystem::path const& file) const
{
    Writer out;
    // The std::map yields files in path order, so equal caches give equal bytes. The field order
    // here must mirror read exactly.
    out.number<std::uint32_t>(static_cast<std::uint32_t>(files.size()));
    for (auto const& [path, entry] : files) {
        out.text(path);
        out.number(entry.stamp.size);
        out.number(entry.stamp.mtime_ns);
        out.number(entry.stamp.ctime_ns);
        out.number<std::uint32_t>(static_cast<std::uint32_t>(entry.faces.size()));
        for (auto const& face : entry.faces) {
            out.number<std::uint32_t>(face.index);
            out.number<std::uint16_t>(face.weight);
            out.number<std::uint8_t>(face.stretch);
            out.number<std::uint8_t>(static_cast<std::uint8_t>(face.style));
            out.number<std::uint32_t>(static_cast<std::uint32_t>(face.families.size()));
            for (auto const& name : face.families) {
                out.text(name.name);
                out.text(name.language);
            }
            out.number<std::uint32_t>(static_cast<std::uint32_t>(face.coverage.size()));
            for (auto const& [first, last] : face.coverage) {
                out.number<std::uint32_t>(first);
                out.number<std::uint32_t>(last);
            }
        }
    }
    // The magic goes in front of the body and the checksum's 8 host-order bytes go after it, as
    // read expects.
    auto checksum = fnv1a(out.out());
    std::string bytes(kMagic, sizeof(kMagic));
    bytes += out.out();
    bytes.append(reinterpret_cast<char const*>(&checksum), 8);

    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    // Written beside the cache and renamed over it, so a reader sees the old file or the new one.
    auto temporary = file;
    // The process id keeps two processes that write the same cache from sharing one temporary
    // file.
    temporary += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (!stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !stream.flush()) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

// Returns a pointer into files that stays valid until the map changes. A path whose stamp differs
// counts as absent.
CachedFontFile const* FontCache::find(std::string const& path, FontFileStamp const& stamp) const
{
    auto it = files.find(path);
    return it != files.end() && it->second.stamp == stamp ? &it->second : nullptr;
}

std::shared_ptr<FontDatabase> build_font_database(std::vector<std::filesystem::path> const& folders,
    std::optional<std::filesystem::path> const& cache_file, FontBuildReport* report)
{
    auto database = std::make_shared<FontDatabase>();
    std::vector<std::filesystem::path> files;
    for (auto const& folder : folders) {
        // The database's own walk is used, so the list and its order match what load_folder loads.
        // Its visited set spans all folders, so a file reachable from two folders is listed once.
        auto found = database->find_font_files(folder);
        files.insert(files.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }

    FontCache previous = cache_file ? FontCache::read(*cache_file) : FontCache {};
    std::vector<std::optional<FontFileStamp>> stamps;
    stamps.reserve(files.size());
    // Equal counts plus every file found with its stamp mean that the cache holds exactly these
    // files, since neither the list nor the map's keys repeat. A file whose stat fails marks the
    // start as changed.
    bool unchanged = previous.files.size() == files.size();
    for (auto const& path : files) {
        stamps.push_back(stamp_of(path));
        unchanged = unchanged && stamps.back() && previous.find(path.string(), *stamps.back());
    }

    FontBuildReport seen;
    seen.files = files.size();
    if (unchanged) {
        // The usual start: every face from the cache, moved rather than copied.
        for (auto const& path : files)
            database->add_known_faces(path, std::move(previous.files.find(path.string())->second.faces));
        if (report)
            *report = seen;
        return database;
    }

    FontCache next;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto const& path = files[i];
        auto const& stamp = stamps[i];
        // A file that cannot be stat'ed is neither loaded nor cached.
        if (!stamp)
            continue;
        auto key = path.string();
        if (auto const* known = previous.find(key, *stamp)) {
            // Copied rather than moved, because the same entry also goes into the next cache.
            database->add_known_faces(path, known->faces);
            next.files.emplace(key, *known);
            continue;
        }
        ++seen.parsed;
        // load_font_file only appends, so the faces from index before onward are this file's. A
        // file that yields none still gets an empty entry and is not parsed again on the next
        // start.
        auto before = database->faces().size();
        database->load_font_file(path);
        CachedFontFile entry { *stamp, {} };
        for (auto j = before; j < database->faces().size(); ++j) {
            auto face = database->faces()[j];
            face.source = {};
            entry.faces.push_back(std::move(face));
        }
        next.files.emplace(std::move(key), std::move(entry));
    }
    if (seen.parsed > 0)
        malloc_trim(0); // the files were read whole; give their pages back now
    // This branch always rewrites the cache, even when nothing was parsed, e.g. after a file was
    // removed.
    if (cache_file)
        seen.cache_written = next.write(*cache_file);
    if (report)
        *report = seen;
    return database;
}

std::optional<std::filesystem::path> default_font_cache_file()
{
    auto folder = cache_dir();
    if (!folder)
        return std::nullopt;
    return *folder / "fonts.cache";
}

}
