/*
 * Decodes PNG into straight 8-bit RGBA with libpng and reads a PNG's size from its header. It
 * writes PNG two ways: row by row through libpng, or in bands deflated on several threads and
 * joined by hand into one zlib stream. libpng reaches the shared PngState through its pointers:
 * read_bytes serves the input span, write_bytes appends to the output, and on_error copies the
 * text and longjmps back to the caller's setjmp, which destroys the libpng structs. The banded
 * writer filters rows itself and writes the zlib header, the bands and a combined Adler-32 as
 * separate IDAT chunks.
 */
#include "images/image.h"
#include "images/image_limits.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <png.h>
#include <zlib.h>

namespace vd {

namespace {

// libpng reports errors by longjmp; the state lives in one plain struct, set up before setjmp,
// so the jump never skips a destructor.
struct PngState {
    std::jmp_buf jump;
    char message[256] {};
    bool message_is_whole { false }; // the message is already the whole error text
    // On the read side, input is the whole file and offset is how much of it libpng has taken.
    std::span<std::uint8_t const> input;
    std::size_t offset { 0 };
    // On the write side, this is the vector write_bytes appends to. It is null when reading.
    std::vector<std::uint8_t>* output { nullptr };
};

void on_error(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    std::longjmp(state->jump, 1);
}

void on_warning(png_structp, png_const_charp) { }

void read_bytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    // offset never passes input.size(), so the subtraction cannot wrap. A request past the end
    // becomes a libpng error that jumps back with this text.
    if (length > state->input.size() - state->offset)
        png_error(png, "PNG のデータが途中で終わっています");
    std::memcpy(out, state->input.data() + state->offset, length);
    state->offset += length;
}

void write_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    state->output->insert(state->output->end(), data, data + length);
}

void flush_bytes(png_structp) { }

}

Result<RgbaImage> decode_png_rgba(std::span<std::uint8_t const> bytes, std::uint64_t allowance)
{
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
        return image_error("PNG ではありません");
    // The first chunk is IHDR: its size is checked before libpng reads any further.
    if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
        auto be32 = [&](std::size_t at) {
            return (std::uint32_t(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        };
        // Zero sizes are left to libpng and to the full check after png_read_info. A nonzero size
        // over either limit is refused here, before libpng reads anything, which is how a file
        // with no image data can still fail on its size.
        if (auto size = check_image_size(be32(16), be32(20), allowance); !size && be32(16) != 0 && be32(20) != 0)
            return size.take_error();
    }
    PngState state;
    state.input = bytes;
    RgbaImage image;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (!png)
        return image_error("PNG を読む準備ができません");
    png_infop info = png_create_info_struct(png);
    // setjmp returns 0 now and nonzero when on_error or the size check jumps back. On the nonzero
    // return the structs are destroyed before the text is returned.
    if (!info || setjmp(state.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (state.message_is_whole)
            return make_error(state.message);
        return image_error(state.message);
    }
    png_set_read_fn(png, &state, read_bytes);
    // Image dimensions are checked by us against the decoded-size limit instead.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    // The check's text is copied out before the jump, so no destructor is skipped.
    state.message_is_whole = !check_image_size(width, height, allowance, state.message, sizeof state.message);
    if (state.message_is_whole)
        std::longjmp(state.jump, 1);

    // These transforms bring every input to 8-bit RGBA. expand widens palettes, low bit depths and
    // tRNS, and scale_16 rounds 16-bit samples down. gray_to_rgb copies grey into three channels,
    // and add_alpha appends 0xFF where there is no alpha.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // An Adam7 file needs seven passes over every row into the same buffer, and a plain file needs
    // one.
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // After update_info a row must be exactly four bytes per pixel. Any other width means the
    // transforms did not end in RGBA.
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4)
        png_error(png, "PNG の画素の形を読めません");

    image.width = width;
    image.height = height;
    image.rgba.resize(std::size_t(width) * height * 4);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, image.rgba.data() + std::size_t(y) * width * 4, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

Result<ImageSize> read_png_size(std::span<std::uint8_t const> bytes)
{
    PngState state;
    state.input = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (!png)
        return make_error("PNG を読む準備ができません");
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(state.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return make_error(state.message);
    }
    png_set_read_fn(png, &state, read_bytes);
    // No pixel-count limit here: callers apply their own.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    // No size check is made. The header's size is returned as stated, and failures carry libpng's
    // text without the image prefix.
    ImageSize size { png_get_image_width(png, info), png_get_image_height(png, info) };
    png_destroy_read_struct(&png, &info, nullptr);
    return size;
}

Result<Image> decode_png(std::span<std::uint8_t const> bytes, std::uint64_t allowance)
{
    auto rgba = decode_png_rgba(bytes, allowance);
    if (!rgba)
        return rgba.take_error();
    return premultiplied(std::move(*rgba));
}

Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height, PngColor color, RowSource const& rows)
{
    PngState state;
    std::vector<std::uint8_t> output;
    std::vector<std::uint8_t> row;
    state.output = &output;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (!png)
        return make_error("PNG を書く準備ができません");
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(state.jump)) {
        png_destroy_write_struct(&png, &info);
        return make_error(state.message);
    }
    png_set_write_fn(png, &state, write_bytes, flush_bytes);
    int channels = color == PngColor::Rgb ? 3 : 4;
    png_set_IHDR(png, info, width, height, 8, color == PngColor::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    row.resize(std::size_t(width) * channels);
    for (std::uint32_t y = 0; y < height; ++y) {
        rows(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return output;
}

}

namespace vd {

namespace {

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t b[4] = { std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v) };
    out.insert(out.end(), b, b + 4);
}

void put_chunk(std::vector<std::uint8_t>& out, char const* kind, std::span<std::uint8_t const> data)
{
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    auto const* k = reinterpret_cast<std::uint8_t const*>(kind);
    out.insert(out.end(), k, k + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data, not the length.
    uLong crc = crc32(0, k, 4);
    // Given no buffer, crc32 answers its initial value instead.
    if (!data.empty())
        crc = crc32_z(crc, data.data(), data.size());
    put_be32(out, static_cast<std::uint32_t>(crc));
}

std::uint8_t paeth(int a, int b, int c)
{
    // This is the PNG Paeth predictor: the neighbour nearest to a + b − c, with ties going to a,
    // then b. For a = 10, b = 20, c = 12, p = 18 and the distances are 8, 2 and 6, so b is chosen.
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return std::uint8_t(a);
    return std::uint8_t(pb <= pc ? b : c);
}

// Writes the row filtered with the filter that leaves the smallest sum of absolute (signed)
// bytes, the usual heuristic; `prior` is the row above (zeros for the first row).
void filter_row(std::uint8_t const* row, std::uint8_t const* prior, std::size_t length, unsigned bpp, std::uint8_t* out, std::uint8_t* scratch)
{
    // scratch holds five candidate rows, one per PNG filter type in order (None, Sub, Up, Average,
    // Paeth), so the index chosen is the filter byte written.
    std::uint8_t* candidates[5] = { scratch, scratch + length, scratch + 2 * length, scratch + 3 * length, scratch + 4 * length };
    std::uint64_t sums[5] = {};
    for (std::size_t i = 0; i < length; ++i) {
        int x = row[i], b = prior[i];
        // a is the byte bpp places to the left, the same channel of the previous pixel, and c is
        // the byte above it. Both are 0 in the first pixel.
        int a = i >= bpp ? row[i - bpp] : 0;
        int c = i >= bpp ? prior[i - bpp] : 0;
        std::uint8_t v[5] = { std::uint8_t(x), std::uint8_t(x - a), std::uint8_t(x - b), std::uint8_t(x - ((a + b) >> 1)), std::uint8_t(x - paeth(a, b, c)) };
        for (int f = 0; f < 5; ++f) {
            candidates[f][i] = v[f];
            // Bytes are summed as signed values, so 255 counts as 1 and a residue of −1 weighs the
            // same as +1. On a tie the lower filter type is kept.
            sums[f] += static_cast<unsigned>(std::abs(static_cast<int>(static_cast<std::int8_t>(v[f]))));
        }
    }
    int best = 0;
    for (int f = 1; f < 5; ++f)
        if (sums[f] < sums[best])
            best = f;
    out[0] = std::uint8_t(best);
    std::memcpy(out + 1, candidates[best], length);
}

// Holds one band's raw deflate bytes, the Adler-32 of its filtered rows starting from 1, and their
// length for combining. ok is set only when the band was compressed through to its end.
struct Band {
    std::vector<std::uint8_t> deflated;
    uLong adler { 1 };
    std::size_t raw_length { 0 };
    bool ok { false };
};

}

Result<std::vector<std::uint8_t>> encode_png_in_bands(std::uint32_t width, std::uint32_t height, PngColor color, RowSource const& rows)
{
    // Keeping width at most 0x7fffffff / 4 keeps a four-byte-per-pixel row within 31 bits.
    if (width == 0 || height == 0 || width > 0x7fffffffu / 4 || height > 0x7fffffffu)
        return make_error("PNG を書く準備ができません");
    unsigned const bpp = color == PngColor::Rgb ? 3 : 4;
    std::size_t const length = std::size_t(width) * bpp;
    // Bands of about 4 MB of samples keep each thread's deflate long enough to compress well.
    std::uint32_t band_rows = static_cast<std::uint32_t>(std::min<std::size_t>(std::max<std::size_t>((std::size_t(4) << 20) / length, 16), height));
    // For an RGBA width of 1000, a row is 4000 bytes and 4 MiB / 4000 gives 1048 rows per band. A
    // height of 3000 then makes three bands, the last holding 904 rows. A band always has at least
    // 16 rows and at most the height.
    std::size_t band_count = (height + band_rows - 1) / band_rows;
    std::vector<Band> bands(band_count);
    std::atomic<std::size_t> next { 0 };

    auto work = [&] {
        std::vector<std::uint8_t> prior(length), current(length), filtered(length + 1), scratch(5 * length), deflated;
        // windowBits −15 gives raw deflate with no zlib header or checksum, so bands can be joined
        // and wrapped once.
        z_stream stream {};
        // Run-length matches only: on filtered rows the files stay within about 5% of
        // level 6's size (photographs, flat art, text) at a fraction of its time.
        if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
            return;
        // Bands are handed out through the shared counter, so each band goes to one thread, in any
        // order.
        for (std::size_t b; (b = next.fetch_add(1)) < band_count;) {
            auto& band = bands[b];
            std::uint32_t y0 = static_cast<std::uint32_t>(b) * band_rows, y1 = std::min(height, y0 + band_rows);
            // The row above the band is fetched again so the band's first row filters against the
            // true prior row. rows is therefore called from several threads at once, and for some
            // rows twice, and must give the same bytes each time.
            if (y0 == 0)
                std::fill(prior.begin(), prior.end(), 0);
            else
                rows(y0 - 1, prior.data());
            // Each band starts a fresh stream, so no match reaches back into another band.
            deflateReset(&stream);
            // The buffer holds the whole band's bound, so a deflate call never runs out of output
            // room.
            deflated.resize(deflateBound(&stream, (y1 - y0) * (length + 1)) + 16);
            stream.next_out = deflated.data();
            stream.avail_out = static_cast<uInt>(deflated.size());
            bool last = y1 == height;
            for (std::uint32_t y = y0; y < y1; ++y) {
                rows(y, current.data());
                filter_row(current.data(), prior.data(), length, bpp, filtered.data(), scratch.data());
                band.adler = adler32_z(band.adler, filtered.data(), filtered.size());
                stream.next_in = filtered.data();
                stream.avail_in = static_cast<uInt>(filtered.size());
                // Rows inside a band are not flushed. A band's last row ends with a sync flush,
                // which stops on a byte boundary so the next band's bytes can follow. The final
                // band finishes the stream with its last block.
                int flush = y + 1 < y1 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
                int result = deflate(&stream, flush);
                // On failure this band's ok stays false and this thread stops taking bands. The
                // others continue, but the unfinished band makes the whole encoding fail below.
                if (result == Z_STREAM_ERROR || stream.avail_in != 0 || (flush == Z_FINISH && result != Z_STREAM_END)) {
                    deflateEnd(&stream);
                    return;
                }
                std::swap(prior, current);
            }
            band.deflated.assign(deflated.data(), stream.next_out);
            band.raw_length = (y1 - y0) * (length + 1);
            band.ok = true;
        }
        deflateEnd(&stream);
    };
    // hardware_concurrency may return 0, which the clamp raises to 1. There are never more threads
    // than bands, and the calling thread is one of them.
    unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, band_count));
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < threads; ++i) {
        try {
            workers.emplace_back(work);
        } catch (std::system_error const&) {
            break; // fewer threads do the same work
        }
    }
    work();
    for (auto& worker : workers)
        worker.join();

    std::vector<std::uint8_t> out;
    std::size_t total = 0;
    for (auto const& band : bands) {
        if (!band.ok)
            return make_error("PNG を書けませんでした");
        total += band.deflated.size();
    }
    // Each chunk adds 12 bytes for its length, type and CRC. The extra 80 covers the signature,
    // the IHDR data and the zlib header, trailer and IEND data.
    out.reserve(total + 12 * band_count + 80);
    static constexpr std::uint8_t kSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    out.insert(out.end(), kSignature, kSignature + 8);
    std::vector<std::uint8_t> header;
    put_be32(header, width);
    put_be32(header, height);
    header.insert(header.end(), { 8, std::uint8_t(color == PngColor::Rgb ? 2 : 6), 0, 0, 0 });
    put_chunk(out, "IHDR", header);
    // The zlib header (32 KB window, no dictionary), then each band as it came, then the
    // checksum of all the filtered rows.
    static constexpr std::uint8_t kZlibHeader[2] = { 0x78, 0x01 };
    // 0x78 0x01 read as one 16-bit number is 30721 = 31 × 991, as the zlib header check requires.
    // The stream's data may span several IDAT chunks, so it is written in pieces.
    put_chunk(out, "IDAT", kZlibHeader);
    uLong adler = 1;
    for (auto const& band : bands) {
        put_chunk(out, "IDAT", band.deflated);
        // adler32_combine gives the checksum of all filtered rows joined together from each band's
        // checksum and length, so no thread needs another's data.
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.raw_length));
    }
    std::vector<std::uint8_t> trailer;
    // The Adler-32 closes the zlib stream in big-endian order, in its own IDAT chunk.
    put_be32(trailer, static_cast<std::uint32_t>(adler));
    put_chunk(out, "IDAT", trailer);
    put_chunk(out, "IEND", {});
    return out;
}

}
