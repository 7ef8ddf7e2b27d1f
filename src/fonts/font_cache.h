#pragma once

// What the font database knows of each font file, kept on disk between runs so that a start
// reads no font file that has not changed: per file its size and times, and its faces' names,
// weights, styles and coverage. A file whose size or times differ is parsed again; files added or
// gone change the list. A cache file that cannot be read whole and checked is ignored.

#include "fonts/font_database.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vd {

/** The key of one font file: any change of size or times means its faces are read again. */
struct FontFileStamp {
    std::uint64_t size { 0 };
    std::int64_t mtime_ns { 0 };
    std::int64_t ctime_ns { 0 };
    bool operator==(FontFileStamp const&) const = default;
};

/** The faces of one file as last parsed, with the stamp they were parsed at. */
struct CachedFontFile {
    FontFileStamp stamp;
    std::vector<FaceInfo> faces; // ids and sources are set when the faces join a database
};

/** The on-disk record of the font files' faces, keyed by the file's real path. */
class FontCache {
public:
    /** The cache stored in `file`; empty when the file is missing, damaged or of another version. */
    static FontCache read(std::filesystem::path const& file);

    /** Writes the cache atomically (a new file renamed over the old); false when it cannot. */
    bool write(std::filesystem::path const& file) const;

    /** The faces recorded for `path` when its stamp is still `stamp`. */
    CachedFontFile const* find(std::string const& path, FontFileStamp const& stamp) const;

    std::map<std::string, CachedFontFile> files;
};

/** How a database build went: font files seen and how many of them had to be parsed. */
struct FontBuildReport {
    std::size_t files { 0 };
    std::size_t parsed { 0 };
    bool cache_written { false };
};

/**
 * Builds a database from the font files found in `folders` (in order, recursively, as
 * `FontDatabase::load_folder` walks them), taking each unchanged file's faces from the cache at
 * `cache_file` and parsing the others. The cache is rewritten when anything differed. Without a
 * cache file every font file is parsed.
 */
std::shared_ptr<FontDatabase> build_font_database(std::vector<std::filesystem::path> const& folders,
    std::optional<std::filesystem::path> const& cache_file, FontBuildReport* report = nullptr);

/** The font cache's file: `$XDG_CACHE_HOME` (else `~/.cache`) joined with the application identifier. */
std::optional<std::filesystem::path> default_font_cache_file();

}
