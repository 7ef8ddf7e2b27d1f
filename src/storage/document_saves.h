#pragma once

// Saves of document files that never replace a version the saver has not seen. A read for
// editing answers the file's edit stamp (its key, when the stamp was taken, and a hash of the
// bytes read); a save names it, and the file on disk is compared with it just before the rename
// into place, under a lock shared by every instance of the program on the documents folder.

#include "common/result.h"
#include "storage/summary_cache.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vd {

/** A hash of a file's bytes, fed in any slicing (the result depends on the bytes alone). */
class ContentHash {
public:
    void update(std::string_view bytes);
    std::uint64_t value() const;

private:
    void mix(std::uint64_t word);

    std::uint64_t m_state { 0x6a09e667f3bcc908ull };
    std::uint64_t m_length { 0 };
    unsigned char m_pending[8] {};
    std::size_t m_pending_size { 0 };
};

/** The hash of `bytes` (as `ContentHash`). */
std::uint64_t content_hash(std::string_view bytes);

/** The version of a document file an editor holds. */
struct EditStamp {
    FileKey key;
    std::int64_t taken_ns { 0 };
    std::uint64_t hash { 0 };

    bool operator==(EditStamp const&) const = default;
};

/** The stamp as the page keeps it (opaque text). */
std::string edit_stamp_text(EditStamp const& stamp);
/** A stamp from its text; nothing when the text is not one. */
std::optional<EditStamp> parse_edit_stamp(std::string_view text);

/** How a file on disk stands against the stamp a save names. */
enum class SaveCheck {
    Same,      // the version the saver has seen (or only its times or mode changed)
    Missing,   // no file there: it is written again
    Conflict,  // another version, or a file the saver never saw
};

/**
 * Compares the file at `path` (a link followed) with `stamp`: equal keys pass unless the stamp was
 * taken less than 100 ms after the file's change time, any other file is compared by its bytes.
 */
SaveCheck check_save(std::filesystem::path const& path, std::optional<EditStamp> const& stamp);

/** Whether `name` is a document's temporary file, of the old fixed form or the private one. */
bool is_document_temporary_name(std::string_view name);

/** Removes `name` of an open folder when it is a document's temporary file last changed before `before_ns`; answers whether it did. */
bool remove_if_stale_temporary(int folder_fd, char const* name, std::int64_t before_ns);

/** How long a temporary file may stay before a listing removes it (10 minutes). */
inline constexpr std::int64_t stale_temporary_ns = std::int64_t(600) * 1'000'000'000;

/** The answer of a save: the new stamp, or a conflict (nothing written). */
struct SaveAnswer {
    bool conflict { false };
    std::string stamp {};
};

/**
 * Saves `parts` as the document `file_name` of `folder`, which must have seen the version
 * `stamp` names. A link is kept: the file it points to is replaced, through a temporary file
 * beside it; a dangling link fails. Failures: "書き込みに失敗しました: " (nothing replaced) or
 * "保存に失敗しました: ", each with the system's text.
 */
Result<SaveAnswer> save_document(std::filesystem::path const& folder, std::string const& file_name,
    std::span<std::string_view const> parts, std::optional<std::string> const& stamp);

/**
 * Creates a new document file named after the stem (made unique), with `parts`; answers the
 * file name chosen and its stamp.
 */
struct CreatedDocument {
    std::string file_name;
    std::string stamp;
};
Result<CreatedDocument> create_document(std::filesystem::path const& folder, std::string const& stem, std::span<std::string_view const> parts);

/** The stamp of a file's bytes as read through `fd` (after the read), taken now. */
std::string read_stamp(int fd, std::string_view bytes);

/** A private temporary path beside `target`: hidden, unique, created by the caller exclusively. */
std::filesystem::path private_temporary_path(std::filesystem::path const& target);

}
