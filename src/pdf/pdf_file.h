#pragma once

// A PDF file built in memory: numbered indirect objects and streams written in any order, then
// the cross-reference table and trailer. Object numbers are handed out by the caller.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vd::pdf {

/** Writes a real number in the shortest form readers accept: no exponent, at most 4 decimals. */
std::string format_real(double value);

/** Compresses bytes as a zlib stream at deflate level 6. */
std::vector<std::uint8_t> deflate(std::span<std::uint8_t const> bytes);

class PdfFile {
public:
    /** Starts the file: the version line, a binary comment line and an empty line. */
    PdfFile();

    /** Writes object `id` with the given body (a dictionary or any other value). */
    void object(std::uint32_t id, std::string_view body);

    /**
     * Writes object `id` as a stream: `dictionary` holds the entries without the brackets and
     * without /Length, which is added.
     */
    void stream(std::uint32_t id, std::string_view dictionary, std::span<std::uint8_t const> data);

    /** Ends the file with the cross-reference table and a trailer naming `root`; answers the bytes. */
    std::vector<std::uint8_t> finish(std::uint32_t root);

private:
    void begin_object(std::uint32_t id);
    void append(std::string_view text);

    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint64_t> m_offsets; // index = object number; 0 = not written
};

}
