/*
 * Checks the per-render picture cache through the parser and directly. One URL repeated 300 times
 * is decoded once and shared. Once the total reaches the render limit, a new picture is refused
 * while an already-cached URL still parses.
 */
#include "svg/decoded_images.h"

#include "common/base64.h"
#include "images/image_limits.h"
#include "svg/parser.h"

#include <gtest/gtest.h>

#include <set>

namespace vd {
namespace {

// A data URL of an opaque PNG of the given size (one colour: small to store, large to decode).
std::string png_url(std::uint32_t width, std::uint32_t height)
{
    // Every row is filled with the byte 200 across its three RGB channels, so the PNG compresses
    // well but decodes to full size.
    auto png = encode_png(width, height, PngColor::Rgb, [width](std::uint32_t, std::uint8_t* row) { std::fill_n(row, width * 3, 200); });
    EXPECT_TRUE(png);
    return "data:image/png;base64," + base64_encode(std::string_view(reinterpret_cast<char const*>(png->data()), png->size()));
}

std::string svg_with_images(std::string const& url, int copies)
{
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">";
    for (int i = 0; i < copies; ++i)
        svg += "<image x=\"" + std::to_string(i % 10) + "\" y=\"0\" width=\"10\" height=\"10\" href=\"" + url + "\"/>";
    return svg + "</svg>";
}

TEST(DecodedImages, AnImageEmbeddedManyTimesIsDecodedOnce)
{
    auto images = std::make_shared<svg::DecodedImages>();
    svg::ParseOptions options;
    options.images = images;
    // 4 MiB decoded, 300 times: 1.2 GiB if each copy were decoded.
    auto tree = svg::parse_svg(svg_with_images(png_url(1024, 1024), 300), options);
    ASSERT_TRUE(tree) << tree.error();
    std::set<Image const*> pictures;
    // The set holds Image pointers, so a size of one shows that every node shares the same decoded
    // picture.
    for (auto const& node : tree->root.children)
        pictures.insert(node.image.get());
    EXPECT_EQ(tree->root.children.size(), 300u);
    EXPECT_EQ(pictures.size(), 1u);
    EXPECT_EQ(images->decodes(), 1u);
    // 1024 × 1024 pixels at 4 bytes give 4 MiB, charged once.
    EXPECT_EQ(images->decoded_bytes(), 4u * 1024 * 1024);
}

TEST(DecodedImages, ARenderDecodesAtMostTwoGibibytesInAll)
{
    // Four pictures of 512 MiB each, counted but never allocated.
    svg::DecodedImages images;
    for (int i = 0; i < 4; ++i) {
        auto url = "data:image/png;base64,Picture" + std::to_string(i);
        // The decoder checks the size against the allowance and returns an Image with no pixel
        // data, so 16384 × 8192 is charged without being allocated.
        auto decoded = images.find_or_decode(url, [](std::uint64_t allowance) -> Result<Image> {
            if (auto fits = check_image_size(16384, 8192, allowance); !fits)
                return fits.take_error();
            return Image { 16384, 8192, {} };
        });
        ASSERT_TRUE(decoded) << i << ": " << decoded.error();
    }
    // 4 × 16384 × 8192 × 4 bytes = 4 × 512 MiB, which fills the limit exactly.
    EXPECT_EQ(images.decoded_bytes(), kMaxDecodedBytesPerRender);

    // The no-op deleter lets the parser share the stack-owned cache without the shared_ptr freeing
    // it.
    auto shared = std::shared_ptr<svg::DecodedImages>(&images, [](svg::DecodedImages*) { });
    svg::ParseOptions options;
    options.images = shared;
    // Even a 1×1 picture needs 4 bytes, and none are left, so the parse fails with the total's
    // text.
    auto full = svg::parse_svg(svg_with_images(png_url(1, 1), 1), options);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "画像を読み込めません: 展開した画像が合計 2 GiB を超えます");
    // A picture already decoded costs nothing more.
    auto again = svg::parse_svg(svg_with_images("data:image/png;base64,Picture2", 3), options);
    ASSERT_TRUE(again) << again.error();
    // The refused picture was not kept, so the count stays at four.
    EXPECT_EQ(images.decodes(), 4u);
}

}
}
