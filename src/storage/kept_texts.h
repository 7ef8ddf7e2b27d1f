#pragma once

// Long texts of documents (their pictures' base64, mostly) kept by the core under their SHA-256,
// so that a save names the ones it already sent or read instead of sending tens of megabytes
// across the page bridge again. Thread-safe; the oldest texts go first past a byte budget.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace vd {

/** Lower-case hex SHA-256 of `text`'s bytes. */
std::string sha256_hex(std::string_view text);

/** String literal values of a JSON text at least `min_length` bytes long and made of plain printable ASCII (no escapes). */
std::vector<std::string_view> long_plain_strings(std::string_view json_text, std::size_t min_length);

/** Strings at least this long are kept when a document is read for editing. */
inline constexpr std::size_t KEPT_TEXT_MIN = std::size_t { 1 } << 16;

class KeptTexts {
public:
    explicit KeptTexts(std::size_t max_bytes);

    /** Keeps `text`; answers its key (its SHA-256). */
    std::string keep(std::string text);
    /** Keeps each text of `joined`, cut at `separator`; answers their keys in order. */
    std::vector<std::string> keep_joined(std::string_view joined, char separator);
    /** Keeps each of `texts` (the strings a read cut out, say). */
    void keep_each(std::vector<std::string_view> const& texts);
    /** The text kept under `key`, if it still is. */
    std::shared_ptr<std::string const> find(std::string const& key);
    /** Lets go of the texts under `keys` (a write in progress holds its own until it ends). */
    void release(std::vector<std::string> const& keys);

    std::size_t bytes() const;

private:
    void keep_locked(std::string key, std::shared_ptr<std::string const> text);

    struct Entry {
        std::shared_ptr<std::string const> text;
        std::list<std::string>::iterator age;
    };
    mutable std::mutex m_lock;
    std::size_t m_max_bytes;
    std::size_t m_bytes { 0 };
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_ages; // keys, most recently used first
};

/** The process's kept texts (a quarter of a gigabyte at most). */
KeptTexts& kept_texts();

/** A text's parts, and the kept texts they show, held while the parts are in use. */
struct FoundPieces {
    std::vector<std::shared_ptr<std::string const>> held;
    std::vector<std::string_view> parts;
};

/**
 * A document text made of pieces: strings as they are, and `{"kept": KEY}` for a kept text. The
 * error of a missing text starts with `kept_text_missing_prefix` and lists the missing keys.
 * The parts point into `pieces` and the held texts.
 */
Result<FoundPieces> find_pieces(KeptTexts& kept, Json const& pieces);

inline constexpr char const* kept_text_missing_prefix = "kept text missing: ";

/** A JSON text with its long plain string values cut out: `text` holds `"\u0000TAG:INDEX"` in their places. */
struct CutText {
    std::string text;
    std::string tag;
    std::vector<std::string_view> strings; // views into the text that was cut
};

/**
 * `json_text` (valid UTF-8) with each of `strings` (its long plain string values, as
 * `long_plain_strings` finds them) replaced by a stand-in naming `tag` and the string's index, and
 * escaped to ASCII as `ascii_json_text` does. `tag` must not occur in `json_text`.
 */
CutText cut_long_strings(std::string_view json_text, std::vector<std::string_view> strings, std::string tag);

/**
 * A JSON text (valid UTF-8) with every character beyond ASCII written as a `\u` escape (pairs
 * for those beyond the BMP): the same JSON value, in one byte per character on the page's side.
 */
std::string ascii_json_text(std::string_view text);

}
