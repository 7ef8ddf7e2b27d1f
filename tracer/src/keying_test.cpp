/*
 * Tests key-colour detection, choice and painting. Raster helpers from test_fixtures build solid
 * rasters and rasters with a transparent run on one row. raster_using makes a one-row raster
 * holding chosen colours, so a test controls which candidates are taken. bytes_from replaces the
 * random source with a repeating byte list, which makes the random candidates predictable.
 */
#include "keying.h"
#include "test_fixtures.h"

#include <gtest/gtest.h>

#include <array>

namespace vd::tracer {
namespace {

using testing::filled_raster;
using testing::transparent;
using testing::white;

TEST(NeedsKeyColor, CountsTransparentPixelsAlongFiveSampledRows)
{
    struct KeyTestCase {
        char const* name;
        RgbaRaster raster;
        bool expected;
    };
    auto with_row_run = [](std::uint32_t width, std::uint32_t height, std::uint32_t row, std::uint32_t run) {
        RgbaRaster raster = filled_raster(width, height, white);
        testing::fill_rectangle(raster, 0, row, run, row + 1, transparent);
        return raster;
    };
    // With height 1, the single transparent pixel is counted once per sampled row, and its fourth
    // count reaches width 10's threshold of 4.
    KeyTestCase const cases[] = {
        { "fully transparent", filled_raster(5, 5, transparent), true },
        { "opaque", filled_raster(5, 5, white), false },
        { "no pixels", filled_raster(0, 5, transparent), false },
        { "no rows", filled_raster(5, 0, transparent), false },
        { "width 2 has threshold 0 and is always keyed", filled_raster(2, 3, white), true },
        // Width 10: threshold 4; rows 0, 2, 5, 7 and 9 of 10 are sampled.
        { "threshold reached on a sampled row", with_row_run(10, 10, 5, 4), true },
        { "one short of the threshold", with_row_run(10, 10, 5, 3), false },
        { "transparent run on a row that is not sampled", with_row_run(10, 10, 4, 10), false },
        // Height 1 samples its one row five times.
        { "a single row is counted five times", with_row_run(10, 1, 0, 1), true },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(needs_key_color(test.raster), test.expected);
    }
}

RandomByteSource bytes_from(std::vector<std::uint8_t> bytes)
{
    // The position lives behind a shared_ptr, so copies of the std::function advance one counter;
    // the modulo wraps back to the first byte after the last.
    auto position = std::make_shared<std::size_t>(0);
    return [bytes = std::move(bytes), position] { return bytes[(*position)++ % bytes.size()]; };
}

RgbaRaster raster_using(std::vector<Rgba> colors)
{
    auto width = static_cast<std::uint32_t>(colors.size());
    // One row whose width is the number of colours.
    return { width, 1, std::move(colors) };
}

Rgba const red { 255, 0, 0, 255 };
Rgba const green { 0, 255, 0, 255 };
Rgba const blue { 0, 0, 255, 255 };
Rgba const yellow { 255, 255, 0, 255 };
Rgba const cyan { 0, 255, 255, 255 };
Rgba const magenta { 255, 0, 255, 255 };

TEST(PickKeyColor, TakesTheFirstCandidateNoPixelUses)
{
    struct PickCase {
        char const* name;
        RgbaRaster raster;
        Rgba expected;
    };
    // Every case draws the bytes 1 to 6, so the first random candidate is (1, 2, 3) and the second
    // (4, 5, 6).
    PickCase const cases[] = {
        { "red when unused", raster_using({ white }), red },
        { "alpha is ignored when comparing", raster_using({ { 255, 0, 0, 0 } }), green },
        { "down the list", raster_using({ red, green, blue, yellow, cyan }), magenta },
        { "a random colour drawn red, green, blue", raster_using({ red, green, blue, yellow, cyan, magenta }), { 1, 2, 3, 255 } },
        { "the next random colour when that one is used", raster_using({ red, green, blue, yellow, cyan, magenta, { 1, 2, 3, 255 } }), { 4, 5, 6, 255 } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto key = pick_key_color(test.raster, bytes_from({ 1, 2, 3, 4, 5, 6 }));
        ASSERT_TRUE(key.ok());
        EXPECT_EQ(*key, test.expected);
    }
}

TEST(PickKeyColor, FailsWhenAllTwelveCandidatesAreInUse)
{
    // With 9 repeating, all six random candidates are (9, 9, 9), which the raster uses, so no
    // candidate is left.
    auto key = pick_key_color(raster_using({ red, green, blue, yellow, cyan, magenta, { 9, 9, 9, 255 } }), bytes_from({ 9 }));
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error().kind, TraceFailure::no_key_colour);
    EXPECT_EQ(key.error().text, "unable to find unused color in image to use as key");
}

TEST(PickKeyColor, ThreadRandomBytesVary)
{
    auto random_byte = thread_random_bytes();
    std::array<bool, 256> seen {};
    for (int i = 0; i < 4096; ++i)
        seen[random_byte()] = true;
    // 4096 draws are expected to reach more than 200 of the 256 byte values.
    EXPECT_GT(std::count(seen.begin(), seen.end(), true), 200);
}

TEST(ApplyKeyColor, PaintsOnlyFullyTransparentPixelsOpaque)
{
    // Alpha 0 is keyed whatever the colour channels hold; alpha 1 is left as it is.
    RgbaRaster raster = raster_using({ transparent, { 10, 20, 30, 0 }, { 10, 20, 30, 1 }, white });
    apply_key_color(raster, green);
    EXPECT_EQ(raster.pixels, (std::vector<Rgba> { green, green, { 10, 20, 30, 1 }, white }));
}

}
}
