/*
 * Tests of trace_raster on hand-built rasters: a square, a disc, two halves, a ring, tiny and
 * uniform inputs, keying cases, a merged square, random small rasters and sizes it must refuse.
 * Small helpers paint discs and measure how far a spline point lies from an expected rectangle
 * edge or circle. expect_closed_near then checks that each sub-path is closed, made of whole
 * segments, and has its segment ends within a tolerance of that boundary. Each test builds its
 * config through config_for and compares the output's layer colours in order, its sub-path counts
 * and its outline positions.
 */
#include "test_fixtures.h"

#include <tracer/trace_raster.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace vd::tracer {
namespace {

using testing::black;
using testing::filled_raster;
using testing::white;

// Only the mode and speckle filter are set; every other field keeps TracerConfig's defaults. The
// default speckle filter of 4 is what most tests run with.
TracerConfig config_for(ColourMode mode, std::uint64_t filter_speckle = 4)
{
    TracerConfig config;
    config.colour_mode = mode;
    config.filter_speckle = filter_speckle;
    return config;
}

// A pixel is painted when its centre lies within the radius. For centre 20, 20 and radius 12,
// pixel (8, 19) has its centre 11.51 away and is painted; pixel (7, 19) is 12.51 away and is not.
void paint_disc(RgbaRaster& raster, double centre_x, double centre_y, double radius, Rgba color)
{
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        for (std::uint32_t x = 0; x < raster.width; ++x) {
            if (std::hypot(x + 0.5 - centre_x, y + 0.5 - centre_y) <= radius)
                raster.pixels[static_cast<std::size_t>(y) * raster.width + x] = color;
        }
    }
}

// Outside the rectangle this is the straight distance to its nearest point; inside, the distance
// to the nearest side. Point (-3, 4) against 0, 0, 20, 20 gives 3; point (6, 15) gives min(6, 14,
// 15, 5) = 5.
double distance_to_rectangle_edge(Point p, double left, double top, double right, double bottom)
{
    double outside_x = std::max({ left - p.x, 0.0, p.x - right });
    double outside_y = std::max({ top - p.y, 0.0, p.y - bottom });
    // Both zero means the point is inside or on the rectangle.
    if (outside_x > 0 || outside_y > 0)
        return std::hypot(outside_x, outside_y);
    return std::min({ p.x - left, right - p.x, p.y - top, bottom - p.y });
}

// Every sub-path is a closed spline of whole segments whose segment ends lie near the boundary.
void expect_closed_near(TracedPath const& path, std::function<double(Point)> const& distance_to_boundary, double tolerance)
{
    for (auto const& spline : path.sub_paths) {
        ASSERT_GE(spline.size(), 4u);
        EXPECT_EQ((spline.size() - 1) % 3, 0u);
        EXPECT_EQ(spline.front(), spline.back());
        // Only indices 0, 3, 6 and so on are segment ends. The control points between them may
        // overshoot the boundary, so they are not checked.
        for (std::size_t i = 0; i < spline.size(); i += 3)
            EXPECT_LE(distance_to_boundary(spline[i]), tolerance) << "point " << spline[i].x << ", " << spline[i].y;
    }
}

std::function<double(Point)> rectangle_edge(double left, double top, double right, double bottom)
{
    // The bounds are captured by value, so the returned function outlives the arguments.
    return [=](Point p) { return distance_to_rectangle_edge(p, left, top, right, bottom); };
}

std::function<double(Point)> circle(double centre_x, double centre_y, double radius)
{
    // The absolute difference from the radius, so points just inside and just outside the circle
    // both count as near.
    return [=](Point p) { return std::abs(std::hypot(p.x - centre_x, p.y - centre_y) - radius); };
}

// Colour mode lists the layers bottom up: the white background, traced around the whole 20 × 20
// raster, and then the black square.
TEST(TraceRaster, ColourSquareOnWhiteGivesTheBackgroundThenTheSquare)
{
    RgbaRaster raster = filled_raster(20, 20, white);
    testing::fill_rectangle(raster, 6, 6, 14, 14, black);
    auto traced = trace_raster(raster, config_for(ColourMode::colour));
    ASSERT_TRUE(traced.ok());
    ASSERT_EQ(traced->size(), 2u);
    EXPECT_EQ((*traced)[0].color, white);
    ASSERT_EQ((*traced)[0].path.sub_paths.size(), 1u);
    expect_closed_near((*traced)[0].path, rectangle_edge(0, 0, 20, 20), 1.0);
    EXPECT_EQ((*traced)[1].color, black);
    ASSERT_EQ((*traced)[1].path.sub_paths.size(), 1u);
    expect_closed_near((*traced)[1].path, rectangle_edge(6, 6, 14, 14), 1.0);
}

// In colour mode the white background comes first and the disc last. The test takes back() so that
// the same check fits both modes.
TEST(TraceRaster, DiscIsOutlinedNearItsCircleInBothModes)
{
    RgbaRaster raster = filled_raster(40, 40, white);
    paint_disc(raster, 20, 20, 12, black);
    for (auto mode : { ColourMode::binary, ColourMode::colour }) {
        SCOPED_TRACE(mode == ColourMode::binary ? "binary" : "colour");
        auto traced = trace_raster(raster, config_for(mode));
        ASSERT_TRUE(traced.ok());
        ASSERT_FALSE(traced->empty());
        auto const& disc = traced->back();
        EXPECT_EQ(disc.color, black);
        ASSERT_EQ(disc.path.sub_paths.size(), 1u);
        expect_closed_near(disc.path, circle(20, 20, 12), 1.5);
    }
}

// Both halves are 15 × 20, so the test does not fix which colour becomes the background layer.
TEST(TraceRaster, TwoColourHalvesGiveOneShapeOfEachColour)
{
    Rgba const red { 200, 30, 30, 255 };
    Rgba const blue { 30, 30, 200, 255 };
    RgbaRaster raster = filled_raster(30, 20, red);
    testing::fill_rectangle(raster, 15, 0, 30, 20, blue);
    auto traced = trace_raster(raster, config_for(ColourMode::colour));
    ASSERT_TRUE(traced.ok());
    ASSERT_EQ(traced->size(), 2u);
    // The bottom shape covers the whole raster; the other half lies over it.
    EXPECT_NE((*traced)[0].color, (*traced)[1].color);
    for (auto const& shape : *traced)
        EXPECT_TRUE(shape.color == red || shape.color == blue);
    expect_closed_near((*traced)[0].path, rectangle_edge(0, 0, 30, 20), 1.0);
    // The upper shape is whichever half was not used as the background: its left edge is at 0 if
    // it is red and at 15 if it is blue.
    double top_left = (*traced)[1].color == red ? 0 : 15;
    expect_closed_near((*traced)[1].path, rectangle_edge(top_left, 0, top_left + 15, 20), 1.0);
}

TEST(TraceRaster, RingWithAHole)
{
    RgbaRaster raster = filled_raster(40, 40, white);
    paint_disc(raster, 20, 20, 14, black);
    paint_disc(raster, 20, 20, 7, white);

    // In two-level mode the ring is one black shape with two sub-paths. The test expects the outer
    // circle first and the hole second.
    auto binary = trace_raster(raster, config_for(ColourMode::binary));
    ASSERT_TRUE(binary.ok());
    ASSERT_EQ(binary->size(), 1u);
    auto const& ring = binary->front().path;
    ASSERT_EQ(ring.sub_paths.size(), 2u);
    // Each sub-path is wrapped in a TracedPath of its own, so it is checked against its own circle
    // only.
    expect_closed_near({ { ring.sub_paths[0] } }, circle(20, 20, 14), 1.5);
    expect_closed_near({ { ring.sub_paths[1] } }, circle(20, 20, 7), 1.5);

    // Stacked layers: the background, the ring filled solid, then the white inside drawn over it.
    auto colour = trace_raster(raster, config_for(ColourMode::colour));
    ASSERT_TRUE(colour.ok());
    ASSERT_EQ(colour->size(), 3u);
    EXPECT_EQ((*colour)[0].color, white);
    EXPECT_EQ((*colour)[1].color, black);
    EXPECT_EQ((*colour)[2].color, white);
    ASSERT_EQ((*colour)[1].path.sub_paths.size(), 1u);
    expect_closed_near((*colour)[1].path, circle(20, 20, 14), 1.5);
    ASSERT_EQ((*colour)[2].path.sub_paths.size(), 1u);
    expect_closed_near((*colour)[2].path, circle(20, 20, 7), 1.5);
}

// Each case lists the expected layer colours and, per layer, the sub-path count, both in output
// order.
TEST(TraceRaster, SmallAndUniformInputs)
{
    struct InputCase {
        char const* name;
        RgbaRaster raster;
        ColourMode mode;
        std::uint64_t filter_speckle;
        std::vector<Rgba> colors;
        std::vector<std::size_t> sub_paths;
    };
    Rgba const slate { 10, 20, 30, 255 };
    // A 0 × 7 raster has no pixels, so its empty pixel vector matches its size and it still passes
    // trace_raster's checks.
    InputCase const cases[] = {
        { "empty colour raster", filled_raster(0, 0, white), ColourMode::colour, 4, {}, {} },
        { "empty binary raster", filled_raster(0, 7, black), ColourMode::binary, 4, {}, {} },
        // The one region is output but a single pixel has no outline.
        { "one pixel in colour", filled_raster(1, 1, slate), ColourMode::colour, 4, { slate }, { 0 } },
        { "one black pixel kept without a size filter", filled_raster(1, 1, black), ColourMode::binary, 0, { black }, { 0 } },
        { "one black pixel filtered", filled_raster(1, 1, black), ColourMode::binary, 4, {}, {} },
        { "one transparent pixel is all key", filled_raster(1, 1, testing::transparent), ColourMode::colour, 4, {}, {} },
        { "all one colour", filled_raster(8, 6, slate), ColourMode::colour, 4, { slate }, { 1 } },
        { "all white in two levels", filled_raster(8, 6, white), ColourMode::binary, 4, {}, {} },
        { "all black in two levels", filled_raster(8, 6, black), ColourMode::binary, 4, { black }, { 1 } },
        { "fully transparent in colour", filled_raster(8, 6, testing::transparent), ColourMode::colour, 4, {}, {} },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto traced = trace_raster(test.raster, config_for(test.mode, test.filter_speckle));
        ASSERT_TRUE(traced.ok());
        std::vector<Rgba> colors;
        std::vector<std::size_t> sub_paths;
        for (auto const& shape : *traced) {
            colors.push_back(shape.color);
            sub_paths.push_back(shape.path.sub_paths.size());
        }
        EXPECT_EQ(colors, test.colors);
        EXPECT_EQ(sub_paths, test.sub_paths);
    }
}

// Each case's paint replaces the whole raster, so the test can start from an empty one.
TEST(TraceRaster, KeyColourDecidesWhatBelongsToNoShape)
{
    struct KeyCase {
        char const* name;
        std::function<void(RgbaRaster&)> paint;
        std::uint64_t filter_speckle;
        std::vector<Rgba> colors;
    };
    Rgba const blue { 0, 0, 255, 255 };
    KeyCase const cases[] = {
        // Transparent all round: the island has no neighbour but keyed pixels, so it is a layer.
        { "island in a keyed background", [&](RgbaRaster& raster) {
             raster = filled_raster(10, 10, testing::transparent);
             testing::fill_rectangle(raster, 3, 3, 7, 7, blue);
         },
            4, { blue } },
        // Rows 0, 2, 5, 7 and 9 are sampled; a transparent run on row 1 does not key the raster,
        // so it is traced in its own colour.
        { "transparent pixels off the sampled rows", [](RgbaRaster& raster) {
             raster = filled_raster(10, 10, white);
             testing::fill_rectangle(raster, 0, 1, 4, 2, testing::transparent);
         },
            0, { white, testing::transparent } },
    };
    // With a speckle filter of 0 in the second case, even a one-row transparent run must come out
    // as its own layer.
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        RgbaRaster raster;
        test.paint(raster);
        auto traced = trace_raster(raster, config_for(ColourMode::colour, test.filter_speckle));
        ASSERT_TRUE(traced.ok());
        std::vector<Rgba> colors;
        for (auto const& shape : *traced)
            colors.push_back(shape.color);
        EXPECT_EQ(colors, test.colors);
    }
}

TEST(TraceRaster, ColourOfAMergedSquareIsTheMeanOverEveryPixel)
{
    RgbaRaster raster = filled_raster(10, 10, white);
    testing::fill_rectangle(raster, 2, 2, 7, 7, black);
    // With a speckle filter of 5, the test expects the 25-pixel black square to merge into the
    // background, leaving a single layer.
    auto traced = trace_raster(raster, config_for(ColourMode::colour, 5));
    ASSERT_TRUE(traced.ok());
    ASSERT_EQ(traced->size(), 1u);
    // 75 white pixels of 100: 255 × 75 / 100 = 191.25, truncated.
    EXPECT_EQ(traced->front().color, (Rgba { 191, 191, 191, 255 }));
}

TEST(TraceRaster, RandomSmallRastersGiveFiniteSplinesOfWholeSegments)
{
    // A fixed seed makes every run repeatable, so a failing run number can be reproduced.
    std::mt19937 random(7);
    for (int run = 0; run < 300; ++run) {
        std::uint32_t width = 1 + random() % 24;
        std::uint32_t height = 1 + random() % 24;
        std::vector<Rgba> palette;
        // About a quarter of the palette colours are fully transparent, which brings in keying on
        // the colour runs.
        for (std::uint32_t i = 0, count = 2 + random() % 4; i < count; ++i)
            palette.push_back({ static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : 255) });
        // The pixels start value-initialised and are all overwritten from the palette just below.
        RgbaRaster raster { width, height, std::vector<Rgba>(static_cast<std::size_t>(width) * height) };
        for (auto& pixel : raster.pixels)
            pixel = palette[random() % palette.size()];
        TracerConfig config;
        config.colour_mode = run % 2 == 0 ? ColourMode::colour : ColourMode::binary;
        config.filter_speckle = random() % 3;
        config.color_precision = static_cast<std::int32_t>(1 + random() % 8);
        config.layer_difference = static_cast<std::int32_t>(1 + random() % 60);
        config.corner_threshold = degrees_to_radians(random() % 181);

        auto traced = trace_raster(raster, config);
        // Unlike the property test, this test accepts no error at all for these inputs.
        ASSERT_TRUE(traced.ok()) << "run " << run << ": " << traced.error().text;
        for (auto const& shape : *traced) {
            for (auto const& spline : shape.path.sub_paths) {
                // Splines of one segment have four points and may be open, so closure is only
                // checked on longer ones.
                ASSERT_EQ((spline.size() - 1) % 3, 0u) << "run " << run;
                // A spline of one segment runs between two points and is not closed.
                if (spline.size() > 4) {
                    EXPECT_EQ(spline.front(), spline.back()) << "run " << run;
                }
                for (Point point : spline)
                    ASSERT_TRUE(std::isfinite(point.x) && std::isfinite(point.y)) << "run " << run;
            }
        }
    }
}

// A 4 × 4 raster needs exactly 16 pixels. A side of 3,000,000,000 exceeds the largest signed
// 32-bit vertex coordinate, and 70,000 × 70,000 is 4.9 billion pixels, more than 32-bit indices
// can count. The size checks run before the pixel count is compared, so the empty vectors are
// never read.
TEST(TraceRaster, RefusesRastersItCannotIndex)
{
    struct RefusedCase {
        char const* name;
        RgbaRaster raster;
    };
    RefusedCase const cases[] = {
        { "fewer pixels than its size", { 4, 4, std::vector<Rgba>(15, white) } },
        { "more pixels than its size", { 4, 4, std::vector<Rgba>(17, white) } },
        { "a side beyond signed 32-bit vertices", { 3'000'000'000u, 1, {} } },
        { "more pixels than 32-bit indices", { 70'000, 70'000, {} } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // Both modes are tried, because trace_raster makes its limit checks before it branches on
        // the mode.
        for (auto mode : { ColourMode::binary, ColourMode::colour }) {
            auto traced = trace_raster(test.raster, config_for(mode));
            ASSERT_FALSE(traced.ok());
            EXPECT_EQ(traced.error().kind, TraceFailure::limit);
        }
    }
}

}
}
