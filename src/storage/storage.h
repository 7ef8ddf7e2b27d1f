#pragma once

// The document storage commands: one flat folder of JSON text files, the data
// folder. The core never parses a document; it chooses every file name itself.
// Chosen stems always pass the name check, creating and renaming never replace a file, writes
// are durable, and names that are not UTF-8 are not listed.

#include "common/result.h"
#include "lib/commands.h"
#include "storage/document_names.h"
#include "storage/document_saves.h"
#include "storage/summary_cache.h"
#include "storage/thumbnail_cache.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <time.h>

namespace vd {

class App;

/** One listed document: its file name and last-write time (ms since the Unix epoch, 0 before 1970). */
struct DocumentEntry {
    std::string file_name;
    std::uint64_t modified_ms;

    bool operator==(DocumentEntry const&) const = default;
};

/** The name of the trash folder inside the documents folder. */
inline constexpr char const* trash_folder_name = ".trash";

/** The largest document `storage_read` reads (1 GiB); a larger one is refused before it is read. */
inline constexpr std::uint64_t max_document_bytes = std::uint64_t(1) << 30;

/** The refusal of a document over `max_document_bytes`: "文書が大きすぎます: " and its size in bytes. */
std::string document_too_large_text(std::uint64_t size);

/**
 * The documents folder, created: `data_dir` (its error unchanged), then created once more
 * (failure: "保存フォルダを作れません: " and the system's text).
 */
Result<std::filesystem::path> storage_folder(App const& app);


/** Milliseconds since the Unix epoch of a file time; 0 for a time before 1970. */
std::uint64_t milliseconds_since_epoch(struct timespec const& time);

/**
 * One directory entry of the documents folder as a `DocumentEntry`, or nothing when its name is
 * not UTF-8, fails the file-name check, or its metadata cannot be read. The time is the
 * entry's own (a link is not followed); its kind is not tested.
 */
std::optional<DocumentEntry> document_entry(int folder_fd, std::string_view raw_name);

/**
 * Moves folder/`file_name` into folder/.trash as "<ms>-<file_name>". Never replaces: on a clash
 * the next millisecond is taken. A trash that is a link or not a folder answers the system's
 * text alone; a failed move "削除に失敗しました: " and the system's text.
 */
Status move_to_trash(std::filesystem::path const& folder, std::string const& file_name, std::uint64_t now_ms);

/**
 * One listed document with its summary, or the text its broken card shows; neither for a file
 * the page reads itself (a link, or a document whose name is too long for the summary).
 */
struct ListedDocument {
    DocumentEntry entry;
    std::optional<DocumentSummary> summary;
    std::optional<std::string> failure {};
    /** The file's stamp (`file_stamp` of its key); nothing when it is not a regular file. */
    std::optional<std::string> stamp {};
};

/** A kept thumbnail of a listed document, with the stamp of the file it was drawn from. */
struct ListedThumbnail {
    std::string file_name;
    std::string stamp;
    std::string thumbnail;

    bool operator==(ListedThumbnail const&) const = default;
};

/**
 * The thumbnails kept under `root` for the documents of `folder` whose files are still the ones
 * they were drawn from, in the folder's listing order; thumbnails of documents no longer listed
 * are removed.
 */
Result<std::vector<ListedThumbnail>> list_thumbnails(std::filesystem::path const& folder, std::optional<std::filesystem::path> const& root);

/**
 * Keeps `thumbnail` for folder/`file_name` when the file is a regular file whose stamp is still
 * `stamp` and whose times are older than 100 ms before `now_ns` (as for summaries). Answers
 * whether it was kept: not when it is not an image data URL or is larger than
 * `max_thumbnail_bytes`. A name failing the file-name check is refused with the check's error.
 */
Result<bool> put_thumbnail(std::filesystem::path const& folder, std::optional<std::filesystem::path> const& root, std::string const& file_name,
    std::string const& stamp, std::string const& thumbnail, std::int64_t now_ns);

/** The stamp of a file in the documents folder now; nothing when it is not a regular file. */
std::optional<std::string> stamp_of(std::filesystem::path const& path);

/**
 * The documents of `folder` as `storage_list` lists them, each with its summary or the reason it
 * cannot be opened: taken from the cache at `cache_file` while the file's key is unchanged, else
 * read once from the file (with bounded memory, see `summarize_stream`) and stored there, a
 * failure as well as a summary. A file that is not a regular file answers the read's own error
 * without being read. A file changed within the last 100 ms before `now_ns` (nanoseconds since
 * the epoch) is summarised but not cached: its times may not yet tell its next change apart.
 * With `only`, just that file is listed (none when it is not a document of the folder), and the
 * cache keeps what it holds of the others.
 */
Result<std::vector<ListedDocument>> list_with_summaries(std::filesystem::path const& folder, std::optional<std::filesystem::path> const& cache_file, std::int64_t now_ns,
    std::optional<std::string> const& only = std::nullopt);

/** The documents folder's path as text (ill-formed parts as U+FFFD). */
Result<std::string> storage_dir(App const& app);
/** The documents of the folder, newest first; equal times keep the folder's order. */
Result<std::vector<DocumentEntry>> storage_list(App const& app);
/** The whole text of a document. */
Result<std::string> storage_read(App const& app, std::string const& file_name);
/** The documents with their summaries, cached under the user's cache folder; with `only`, that one alone. */
Result<std::vector<ListedDocument>> storage_list_summaries(App const& app, std::optional<std::string> const& only = std::nullopt);
/** Replaces (or creates) a document's text when the file is still the version `stamp` names (see `save_document`). */
Result<SaveAnswer> storage_write(App const& app, std::string const& file_name, std::string const& content, std::optional<std::string> const& stamp = {});
/** The same for a text given in parts, written one after another. */
Result<SaveAnswer> storage_write_parts(App const& app, std::string const& file_name, std::span<std::string_view const> parts,
    std::optional<std::string> const& stamp = {});
/** Creates a document from its name and a text in parts; answers the chosen file name and the file's stamp. */
Result<CreatedDocument> storage_create_parts(App const& app, std::string const& name, std::span<std::string_view const> parts);
/** Creates a document from its name and text; answers the chosen file name. */
Result<std::string> storage_create(App const& app, std::string const& name, std::string const& content);
/** Renames a document after its new name; answers the file name now in use. */
Result<std::string> storage_rename(App const& app, std::string const& file_name, std::string const& name);
/** Moves a document into the trash. */
Status storage_trash(App const& app, std::string const& file_name);

/** The kept thumbnails of the documents folder (see `list_thumbnails`). */
Result<std::vector<ListedThumbnail>> storage_thumbnails(App const& app);
/** Keeps a document's thumbnail drawn from the file of `stamp` (see `put_thumbnail`). */
Result<bool> storage_put_thumbnail(App const& app, std::string const& file_name, std::string const& stamp, std::string const& thumbnail);

/** The storage commands for the command table; no managed state. */
std::vector<CommandSpec> storage_commands();

}
