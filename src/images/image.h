#pragma once

// Decoded pictures and the PNG and JPEG codecs. Pixels are read as stored: no EXIF rotation, no
// embedded colour profile, no gamma; 16-bit samples become round(v / 257).

#include "common/result.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace vd {

/** The largest decoded picture (512 MiB of RGBA). */
inline constexpr std::uint64_t kMaxDecodedImageBytes = 512ull * 1024 * 1024;

/** The most decoded pixels, in bytes of RGBA, that one render or one PDF decodes in all (2 GiB). */
inline constexpr std::uint64_t kMaxDecodedBytesPerRender = 2ull * 1024 * 1024 * 1024;

/** An allowance that never refuses: the only limit is then the per-picture one. */
inline constexpr std::uint64_t kUnlimitedAllowance = ~std::uint64_t(0);

/** A decoded picture: premultiplied ARGB words (0xAARRGGBB), rows top to bottom, no padding. */
struct Image {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint32_t> pixels;
};

/** A decoded picture as straight (not premultiplied) RGBA bytes, rows top to bottom. */
struct RgbaImage {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> rgba;
};

/** Premultiplies a straight picture into ARGB words. */
Image premultiplied(RgbaImage rgba);

/**
 * Decodes a PNG file into straight RGBA; failures read "画像を読み込めません: " and the reason.
 * `allowance` is how many decoded bytes the caller may still spend: a larger picture is refused
 * before its pixels are allocated. The same holds for every decoder below.
 */
Result<RgbaImage> decode_png_rgba(std::span<std::uint8_t const> bytes, std::uint64_t allowance = kUnlimitedAllowance);

/** Decodes a JPEG file into straight RGBA (opaque). */
Result<RgbaImage> decode_jpeg_rgba(std::span<std::uint8_t const> bytes, std::uint64_t allowance = kUnlimitedAllowance);

/** Decodes PNG or JPEG, told apart by the content, into straight RGBA. */
Result<RgbaImage> decode_straight_rgba(std::span<std::uint8_t const> bytes);

/** Decodes a PNG file; failures read "画像を読み込めません: " and the reason. */
Result<Image> decode_png(std::span<std::uint8_t const> bytes, std::uint64_t allowance = kUnlimitedAllowance);

/** Decodes a JPEG file; failures read "画像を読み込めません: " and the reason. */
Result<Image> decode_jpeg(std::span<std::uint8_t const> bytes, std::uint64_t allowance = kUnlimitedAllowance);

/** Decodes by the MIME type of a data URL ("image/png" or "image/jpeg"). */
Result<Image> decode_image(std::string_view mime, std::span<std::uint8_t const> bytes, std::uint64_t allowance = kUnlimitedAllowance);

/** A picture's size as its header states it. */
struct ImageSize {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
};

/** Reads a PNG's size from its header without decoding pixels; fails with libpng's reason alone. */
Result<ImageSize> read_png_size(std::span<std::uint8_t const> bytes);

/** Reads a JPEG's size from its header without decoding pixels; fails with libjpeg's reason alone. */
Result<ImageSize> read_jpeg_size(std::span<std::uint8_t const> bytes);

/** Fills one row of 8-bit samples (3 or 4 per pixel) for an encoder. */
using RowSource = std::function<void(std::uint32_t y, std::uint8_t* row)>;

/** PNG colour types the encoder writes. */
enum class PngColor { Rgb, Rgba };

/** Encodes 8-bit RGB or straight-alpha RGBA rows as a PNG with the default settings. */
Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height, PngColor color, RowSource const& rows);

/**
 * The same pixels as `encode_png`, written faster: the rows are filtered and deflated in bands on
 * several threads, each band ending on a byte boundary of one zlib stream. `rows` is called from
 * several threads at once, each row once or twice.
 */
Result<std::vector<std::uint8_t>> encode_png_in_bands(std::uint32_t width, std::uint32_t height, PngColor color, RowSource const& rows);

/** Encodes 8-bit RGB rows as a baseline JPEG at `quality` (1 to 100). */
Result<std::vector<std::uint8_t>> encode_jpeg(std::uint32_t width, std::uint32_t height, int quality, RowSource const& rows);

}
