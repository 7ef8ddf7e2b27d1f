#pragma once

// Reading font files into memory. Files are read, never mapped, so a file shrinking on disk
// cannot fault the process, and the size is checked on the open descriptor before reading.

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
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

/**
 * A font file read whole into memory of its own (anonymous pages, asked for as large pages, and
 * not zeroed first), given back to the system as soon as the last user lets it go. Reading a
 * large CJK collection this way costs a fraction of filling a vector.
 */
class FontFileBytes {
public:
    ~FontFileBytes();
    FontFileBytes(FontFileBytes const&) = delete;
    FontFileBytes& operator=(FontFileBytes const&) = delete;

    std::uint8_t const* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    friend std::variant<std::shared_ptr<FontFileBytes const>, FontReadError> read_font_bytes(std::filesystem::path const&, std::uint64_t);
    FontFileBytes() = default;
    std::uint8_t* m_data { nullptr };
    std::size_t m_size { 0 };
    std::size_t m_capacity { 0 };
};

/** Reads the file like `read_font_file`, into a `FontFileBytes`. */
std::variant<std::shared_ptr<FontFileBytes const>, FontReadError> read_font_bytes(std::filesystem::path const& path, std::uint64_t limit);

}
