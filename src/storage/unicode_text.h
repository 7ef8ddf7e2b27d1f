#pragma once

// The few Unicode operations the storage names need: UTF-8 decoding with replacement, and the
// White_Space property. FIXME: move to src/common once a shared UTF-8 module exists.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vd::storage {

/** One decoded code point, or an ill-formed sequence of `length` bytes (value U+FFFD). */
struct DecodedCodePoint {
    char32_t value;
    std::size_t length; // at least 1
    bool valid;
};

/**
 * Decodes the code point starting at byte `at` (< text.size()). An ill-formed sequence spans its
 * maximal subpart (Unicode 15, section 3.9, "U+FFFD Substitution of Maximal Subparts").
 */
DecodedCodePoint decode_utf8_at(std::string_view text, std::size_t at);

/** Whether every byte sequence of `text` is well-formed UTF-8. */
bool is_valid_utf8(std::string_view text);

/** The text as code points, each ill-formed sequence replaced by U+FFFD. */
std::u32string decode_utf8_lossy(std::string_view text);

/** The code points as UTF-8. */
std::string encode_utf8(std::u32string_view text);

/** The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD. */
std::string to_utf8_lossy(std::string_view bytes);

/** Whether the code point has the Unicode White_Space property (U+3000 included). */
bool is_unicode_white_space(char32_t c);

/** Byte length of the longest prefix of the UTF-8 `text` that ends on a code point and fits `limit` bytes. */
std::size_t utf8_prefix_length(std::string_view text, std::size_t limit);

}

namespace vd {

/** A path as message text: UTF-8, each ill-formed byte sequence replaced by U+FFFD. */
std::string path_text(std::filesystem::path const& path);

}
