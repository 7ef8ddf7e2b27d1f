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

/** A run of input compressed on its own, to be joined with the runs around it. */
struct DeflatedPiece {
    std::vector<std::uint8_t> bytes; // raw deflate at level 6, ending on a byte boundary
    std::uint32_t adler { 1 };       // the Adler-32 of the input
    std::size_t length { 0 };        // input bytes
};

/** Compresses one run; only the `last` one ends the stream. `runs` matches runs only, not earlier strings. */
DeflatedPiece deflate_piece(std::span<std::uint8_t const> bytes, bool last, bool runs = false);

/** Runs compressed in order joined as one zlib stream, which readers inflate in one go. */
std::vector<std::uint8_t> join_pieces(std::span<DeflatedPiece const> pieces);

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

    /** The same, keeping `data` as it is until the file is finished instead of copying it. */
    void stream(std::uint32_t id, std::string_view dictionary, std::vector<std::uint8_t>&& data);

    /** Ends the file with the cross-reference table and a trailer naming `root`; answers the bytes. */
    std::vector<std::uint8_t> finish(std::uint32_t root);

private:
    void begin_object(std::uint32_t id);
    void append(std::string_view text);
    void stream_head(std::uint32_t id, std::string_view dictionary, std::size_t length);

    // The file in parts, joined once at the end: growing one buffer to a file of large images
    // copied it over and over. The last part is the one text is appended to.
    std::vector<std::vector<std::uint8_t>> m_parts;
    std::uint64_t m_size { 0 };
    std::vector<std::uint64_t> m_offsets; // index = object number; 0 = not written
};

}
