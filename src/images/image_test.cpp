/*
 * Tests the PNG and JPEG codecs: rounding of 16-bit samples, refusal of broken or oversized files
 * with the image error prefix, encoder round trips with premultiplied output, and the caller's
 * allowance, which is checked from the header. handmade_png builds files the encoder cannot write,
 * with any depth and colour type and a single compressed IDAT.
 */
#include "images/image.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace vd {
namespace {

// A minimal PNG writer for headers and bit depths our encoder never writes.
std::vector<std::uint8_t> handmade_png(std::uint32_t width, std::uint32_t height, int depth, int colour_type, std::vector<std::uint8_t> const& raw)
{
    std::vector<std::uint8_t> out { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    // Each chunk is its big-endian length, the four-letter type, the data, and a CRC-32 over the
    // type and data but not the length.
    auto chunk = [&](char const* type, std::vector<std::uint8_t> const& data) {
        auto be32 = [&](std::uint32_t v) {
            for (int s = 24; s >= 0; s -= 8)
                out.push_back(std::uint8_t(v >> s));
        };
        be32(static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        be32(static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    std::vector<std::uint8_t> header;
    for (auto v : { width, height })
        for (int s = 24; s >= 0; s -= 8)
            header.push_back(std::uint8_t(v >> s));
    // Bit depth and colour type come first, then compression, filter and interlace methods, all 0.
    // raw must already hold each row's filter byte.
    header.insert(header.end(), { std::uint8_t(depth), std::uint8_t(colour_type), 0, 0, 0 });
    chunk("IHDR", header);
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

TEST(ImageCodecs, SixteenBitSamplesBecomeRoundedEightBit)
{
    // One 16-bit grey pixel per case (filter byte 0, then the big-endian sample).
    struct Case {
        std::uint16_t sample;
        std::uint32_t expected;
    };
    // Scaling 16 bits to 8 rounds. 129 × 255 / 65535 is about 0.502 and gives 0x01, while 128
    // gives about 0.498 and so 0. 32896 is exactly 128 × 257 and gives 0x80.
    Case const cases[] = { { 0, 0xFF000000 }, { 65535, 0xFFFFFFFF }, { 128, 0xFF000000 }, { 129, 0xFF010101 }, { 32896, 0xFF808080 } };
    for (auto const& c : cases) {
        auto png = handmade_png(1, 1, 16, 0, { 0, std::uint8_t(c.sample >> 8), std::uint8_t(c.sample) });
        auto image = decode_png(png);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->pixels[0], c.expected) << c.sample;
    }
}

TEST(ImageCodecs, RefusesBrokenAndOversizedFilesWithTheImageText)
{
    struct Case {
        char const* what;
        std::vector<std::uint8_t> bytes;
    };
    // 16385 × 8193 × 4 bytes is past 512 MiB, so that file is refused from its IHDR alone. The
    // truncated file holds 3 bytes where four rows of 1 + 16 are needed.
    Case const cases[] = {
        { "empty", {} },
        { "not a PNG", { 'G', 'I', 'F', '8', '9', 'a', 0, 0, 0 } },
        { "zero width", handmade_png(0, 4, 8, 6, {}) },
        { "over 512 MiB decoded", handmade_png(16385, 8193, 8, 6, {}) },
        { "truncated data", handmade_png(4, 4, 8, 6, { 0, 1, 2 }) },
    };
    for (auto const& c : cases) {
        auto image = decode_png(c.bytes);
        ASSERT_FALSE(image) << c.what;
        EXPECT_TRUE(image.error().starts_with("画像を読み込めません: ")) << c.what << ": " << image.error();
    }
    // A JPEG start of image followed by the start of one marker, then nothing more.
    auto jpeg = decode_jpeg(std::vector<std::uint8_t> { 0xFF, 0xD8, 0xFF, 0xE0, 0, 0 });
    ASSERT_FALSE(jpeg);
    EXPECT_TRUE(jpeg.error().starts_with("画像を読み込めません: ")) << jpeg.error();
}

TEST(ImageCodecs, EncodedFilesDecodeToTheSamePixels)
{
    std::uint8_t const rgba[] = { 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255 };
    auto png = encode_png(2, 2, PngColor::Rgba, [&](std::uint32_t y, std::uint8_t* row) { std::copy_n(rgba + y * 8, 8, row); });
    ASSERT_TRUE(png);
    auto image = decode_png(*png);
    ASSERT_TRUE(image);
    // Pixels come back premultiplied as ARGB. For green at alpha 128, t = 255 × 128 + 128 = 32768
    // and (t + (t >> 8)) >> 8 = 128, giving 0x80008000. The fully transparent blue becomes 0.
    EXPECT_EQ(image->pixels, (std::vector<std::uint32_t> { 0xFFFF0000, 0x80008000, 0x00000000, 0xFF0A141E }));

    auto jpeg = encode_jpeg(8, 8, 92, [](std::uint32_t, std::uint8_t* row) {
        for (int x = 0; x < 8; ++x)
            row[3 * x] = 200, row[3 * x + 1] = 100, row[3 * x + 2] = 50;
    });
    ASSERT_TRUE(jpeg);
    auto decoded = decode_jpeg(*jpeg);
    ASSERT_TRUE(decoded);
    auto p = decoded->pixels[0];
    // JPEG is lossy, so each channel of the flat colour may move by a few steps.
    EXPECT_NEAR(int((p >> 16) & 255), 200, 3);
    EXPECT_NEAR(int((p >> 8) & 255), 100, 3);
    EXPECT_NEAR(int(p & 255), 50, 3);
}

TEST(ImageCodecs, RefusesAPictureOverTheCallersAllowanceBeforeDecodingIt)
{
    auto png = encode_png(10, 10, PngColor::Rgb, [](std::uint32_t, std::uint8_t* row) { std::fill_n(row, 30, 90); });
    auto jpeg = encode_jpeg(8, 8, 92, [](std::uint32_t, std::uint8_t* row) { std::fill_n(row, 24, 90); });
    ASSERT_TRUE(png && jpeg);
    std::string const over_total = "画像を読み込めません: 展開した画像が合計 2 GiB を超えます";
    struct Case {
        char const* what;
        std::vector<std::uint8_t> bytes;
        std::uint64_t allowance;
        std::string expected; // "ok" or the error
    };
    // A 10×10 picture decodes to 400 bytes and an 8×8 one to 256, so an allowance one byte below
    // either is refused. 16384 × 8192 × 4 is exactly 512 MiB and is expected to fail only the
    // allowance; one more in each side fails the picture's own limit first.
    Case const cases[] = {
        { "PNG within", *png, 400, "ok" },
        { "PNG one byte over", *png, 399, over_total },
        { "JPEG within", *jpeg, 256, "ok" },
        { "JPEG one byte over", *jpeg, 255, over_total },
        { "refused from its header alone", handmade_png(16384, 8192, 8, 6, {}), 1024, over_total },
        { "the picture's own limit comes first", handmade_png(16385, 8193, 8, 6, {}), 1024, "画像を読み込めません: 画像が大きすぎます（展開後 512 MiB まで）" },
    };
    for (auto const& c : cases) {
        // The first byte picks the type: 0x89 starts every PNG here, and everything else is passed
        // as JPEG.
        auto image = decode_image(c.bytes[0] == 0x89 ? "image/png" : "image/jpeg", c.bytes, c.allowance);
        EXPECT_EQ(image ? std::string("ok") : image.error(), c.expected) << c.what;
    }
}

}
}
