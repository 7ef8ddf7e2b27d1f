#pragma once

// Summaries of stored documents (id, name, number of artboards), kept in a cache file so that a
// listing need not read every document again. An entry is used only while its file's key (size,
// device, inode, modification and change times in nanoseconds) is the one it was made from; a
// cache file that cannot be read as ours is ignored and written anew.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace vd {

/** What a listing shows of one document without reading it. */
struct DocumentSummary {
    std::string id;
    std::string name;
    std::uint64_t artboards { 0 };

    bool operator==(DocumentSummary const&) const = default;
};

/** Identifies one version of a file: any write, replacement or metadata change alters it. */
struct FileKey {
    std::uint64_t size { 0 };
    std::uint64_t device { 0 };
    std::uint64_t inode { 0 };
    std::int64_t modified_ns { 0 };
    std::int64_t changed_ns { 0 };

    bool operator==(FileKey const&) const = default;
};

/** The key of a file from its metadata. */
FileKey file_key(struct stat const& info);

/**
 * Replaces a cache file: written under a temporary name of this process's own, then renamed into
 * place, so a reader never sees half a file. A cache need not survive a crash, so nothing is flushed.
 */
bool write_cache_file(std::filesystem::path const& path, std::string const& text);

/**
 * The summary of a document's text: its top-level "id" and "name" (strings) and the length of
 * "artboardOrder" (an array), in a JSON object whose "version" is 1; nothing for any other text
 * (the listing then leaves the document to be read and checked whole).
 */
std::optional<DocumentSummary> summarize_document(std::string_view text);

/**
 * The cache file: `$XDG_CACHE_HOME` (when absolute), else `$HOME/.cache`, joined with the
 * application identifier and "document-summaries.json"; nothing when neither is known.
 */
std::optional<std::filesystem::path> summary_cache_file();

/** The summaries of one documents folder, loaded from and saved to one cache file. */
class SummaryCache {
public:
    /** Loads the entries for `folder` from `file`; a missing, damaged or foreign file gives none. */
    SummaryCache(std::optional<std::filesystem::path> file, std::filesystem::path folder);

    /**
     * The cached result for a file name when made from this key: a summary, or an empty one for
     * a document that was read and could not be summarised. Nothing when not cached.
     */
    std::optional<std::optional<DocumentSummary>> find(std::string const& file_name, FileKey const& key) const;

    /** Records the result for a file name and key; it is in use from the next listing on. */
    void store(std::string const& file_name, FileKey const& key, std::optional<DocumentSummary> summary);

    /** Keeps only the entries whose names are listed now, so removed documents leave the file. */
    void keep_only(std::set<std::string> const& listed);

    /** Writes the file when anything changed (a temporary file renamed into place); failures are ignored. */
    void save();

private:
    struct Entry {
        FileKey key;
        std::optional<DocumentSummary> summary;
    };

    std::optional<std::filesystem::path> m_file;
    std::filesystem::path m_folder;
    std::map<std::string, Entry> m_entries;
    bool m_changed { false };
};

}
