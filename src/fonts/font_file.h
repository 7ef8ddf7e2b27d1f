#pragma once

// Reading font files into memory. Files are read, never mapped, so a file shrinking on disk
// cannot fault the process, and the size is checked on the open descriptor before reading.

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace vd {

/**
 * The largest font file read for the database and for drawing. Far above any real font (the
 * largest CJK collections are about 30 MB) yet small enough that a stray huge file cannot exhaust
 * memory.
 */
inline constexpr std::uint64_t kMaxFontFileBytes = 256ull * 1024 * 1024;

/** Why `read_font_file` failed. */
enum class FontReadFault { Open, TooLarge, Read };

/** A failed read: what went wrong and the system's text. */
struct FontReadError {
    FontReadFault fault;
    std::string text;
};

/**
 * Reads the regular file at `path` whole when it holds at most `limit` bytes; a larger file is
 * refused before any byte is read.
 */
std::variant<std::vector<std::uint8_t>, FontReadError> read_font_file(std::filesystem::path const& path, std::uint64_t limit);

}
