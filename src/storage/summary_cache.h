#pragma once

// Summaries of stored documents (id, name, number of artboards), or why a file cannot be one,
// kept in a cache file so that a listing need not read every document again. An entry is used
// only while its file's key (size, device, inode, modification and change times in nanoseconds)
// is the one it was made from; a cache file that cannot be read as ours is ignored and written anew.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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
 * What a listing knows of one file without the page reading it: its summary, or the text its
 * broken card shows (the same text the page's own read and parse would give), or neither, for a
 * document the core cannot summarise within its memory bound (the page then reads it whole).
 */
struct SummaryOutcome {
    std::optional<DocumentSummary> summary;
    std::optional<std::string> failure;

    bool operator==(SummaryOutcome const&) const = default;
};

/** The page's text for a file that is not JSON. */
inline constexpr std::string_view not_json_text = "JSON として読み込めません";
/** The read's text for a file that is not UTF-8. */
inline constexpr std::string_view not_utf8_text = "読み込みに失敗しました: stream did not contain valid UTF-8";
/** The page's text for JSON that is not a document, `path` naming the first member at fault. */
std::string not_a_document_text(std::string_view path);

/**
 * The outcome for a document's text, checked in the order the page checks it: JSON (the first
 * non-blank character must open an object), then the top-level members "version" (1), "id" (a
 * non-empty string), "name" (a string), "note" (a string when present) and "artboardOrder" (a list
 * of non-empty strings, whose length is the number of artboards).
 */
SummaryOutcome summarize_document(std::string_view text);

/** Fills `buffer` with the next bytes of a file: the number got, 0 at its end, -1 with errno set. */
using ReadSome = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

/** The outcome of reading a file through `summarize_stream`. */
struct StreamSummary {
    SummaryOutcome outcome;
    /** Bytes taken from the file: reading stops as soon as the outcome is known. */
    std::uint64_t bytes_read { 0 };
    /** The read failed (the outcome says how); such an outcome says nothing of the file's bytes. */
    bool read_failed { false };
    /** More than the limit was read (the outcome is then empty). */
    bool over_limit { false };
};

/**
 * Summarises a file read in order, in pieces: at most `max_bytes`, with memory bounded whatever
 * the file holds (a fixed buffer, and the id and name kept up to 8 MiB each). A file whose first
 * non-blank byte does not open an object is refused after its first 4 KiB.
 */
StreamSummary summarize_stream(ReadSome const& read, std::uint64_t max_bytes);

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

    /** The cached outcome for a file name when made from this key (a failure as well as a summary); nothing when not cached. */
    std::optional<SummaryOutcome> find(std::string const& file_name, FileKey const& key) const;

    /** Records the outcome for a file name and key; it is in use from the next listing on. */
    void store(std::string const& file_name, FileKey const& key, SummaryOutcome outcome);

    /** Keeps only the entries whose names are listed now, so removed documents leave the file. */
    void keep_only(std::set<std::string> const& listed);

    /** Writes the file when anything changed (a temporary file renamed into place); failures are ignored. */
    void save();

private:
    struct Entry {
        FileKey key;
        SummaryOutcome outcome;
    };

    std::optional<std::filesystem::path> m_file;
    std::filesystem::path m_folder;
    std::map<std::string, Entry> m_entries;
    bool m_changed { false };
};

}
