#pragma once

// Document file names: the file-name check, the stem rule and the unique name,
// every stem gives names the check accepts.

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vd {

/** The ending of every document file name. */
inline constexpr std::string_view document_extension = ".vdraw.json";
/** The longest document file name in UTF-8 bytes. */
inline constexpr std::size_t max_document_file_name_bytes = 200;
/** The longest stem in UTF-8 bytes: the stem and ".vdraw.json" fit 200 bytes. */
inline constexpr std::size_t max_document_stem_bytes = max_document_file_name_bytes - document_extension.size();
/** The most characters (code points) of a name that a stem keeps. */
inline constexpr std::size_t max_document_stem_characters = 80;
/** The stem of a name that leaves nothing. */
inline constexpr std::string_view untitled_stem = "無題";

/**
 * Whether `name` is a stored document's file name: 1 to 200 bytes, no leading ".", no NUL, "/"
 * or "\", no "..", ending in ".vdraw.json", not forbidden (`is_forbidden_file_name`). Also
 * refuses bytes that are not UTF-8 (no listed name has them). Fails with
 * "不正なファイル名です: " and the name as given.
 */
Status check_document_file_name(std::string_view name);

/**
 * Whether a text may not be a file name: a character below U+0020, from U+007F to U+009F, or
 * one of < > : / \ | ? * "; or its part before the first "." (all of it without one), trailing
 * blanks removed and ASCII letters upper-cased, is a device name (CON, PRN, AUX, NUL, COM1-COM9,
 * LPT1-LPT9). Ill-formed UTF-8 counts as U+FFFD.
 */
bool is_forbidden_file_name(std::string_view text);

/**
 * The name with each of / \ : * ? < > | " and each character below U+0020 or from U+007F to
 * U+009F replaced by "-". Ill-formed UTF-8 becomes U+FFFD.
 */
std::string replace_forbidden_chars(std::string_view name);

/**
 * The stem of a document's name (seven steps, then brought into line with the name check): forbidden
 * characters replaced, white space trimmed, leading dots removed, the first 80 characters kept;
 * then runs of dots collapsed, trailing dots removed, "-document" put before the first dot of a
 * device name, the UTF-8 length capped at 189 bytes (cut at a code point), and "無題" for
 * nothing. A name whose plain stem already gave an accepted file name gets the same stem.
 */
std::string document_stem(std::string_view name);

/**
 * The n-th candidate file name of a stem: "<stem>.vdraw.json" for n = 1, "<stem> <n>.vdraw.json"
 * for n >= 2. Where the numbered name would pass 200 bytes the stem is cut (at a code point)
 * just enough, so a stem from `document_stem` gives accepted names for every n.
 */
std::string document_file_name_candidate(std::string_view stem, std::uint64_t n);

/** A chosen file name and its candidate number. */
struct NumberedFileName {
    std::string file_name;
    std::uint64_t number;
};

/**
 * The first candidate from number `first` on that equals `current` (byte for byte) or names no
 * entry of `folder` (its metadata cannot be read). There is no upper bound.
 */
NumberedFileName unique_document_file_name_from(std::filesystem::path const& folder, std::string_view stem,
    std::optional<std::string_view> current, std::uint64_t first);

/** `unique_document_file_name_from` starting at 1: the unique name. */
std::string unique_document_file_name(std::filesystem::path const& folder, std::string_view stem,
    std::optional<std::string_view> current);

}
