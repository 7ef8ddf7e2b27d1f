#pragma once

// Thumbnails of stored documents, drawn by the page and kept by the core so that the home screen
// need not read a document again to show it. Each is kept in its own file beside the other caches,
// together with the key of the document file it was drawn from; it is handed out only while the
// document's key is still that one. A cache file that cannot be read as ours counts as missing.

#include "storage/summary_cache.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace vd {

/** A file key as the page sees it: an opaque text, equal for equal keys only. */
std::string file_stamp(FileKey const& key);

/** The largest thumbnail kept, in bytes of its data URL; a larger one is refused. */
inline constexpr std::size_t max_thumbnail_bytes = 1 << 20;

/**
 * The folder of thumbnail files: the user's cache folder (as for the summaries) joined with
 * "thumbnails"; nothing when there is no cache folder.
 */
std::optional<std::filesystem::path> thumbnail_cache_root();

/** The thumbnails of one documents folder, one cache file per document. */
class ThumbnailCache {
public:
    /** The thumbnails of `folder` under `root` (nothing: none are kept). */
    ThumbnailCache(std::optional<std::filesystem::path> root, std::filesystem::path folder);

    /** The thumbnail kept for a document file when it was drawn from this key. */
    std::optional<std::string> find(std::string const& file_name, FileKey const& key) const;

    /** Keeps a thumbnail for a document file and key, replacing any other; false when it could not be written. */
    bool store(std::string const& file_name, FileKey const& key, std::string const& thumbnail) const;

    /** Removes the thumbnails of documents that are not listed now. */
    void keep_only(std::set<std::string> const& listed) const;

private:
    std::optional<std::filesystem::path> m_files;
    std::filesystem::path m_folder;
};

}
