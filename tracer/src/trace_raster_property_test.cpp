#include "test_fixtures.h"
#include "traced_path_fill.h"

#include <tracer/trace_raster.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace vd::tracer {
namespace {

using testing::black;
using testing::white;

std::uint8_t random_byte(std::mt19937& random) { return static_cast<std::uint8_t>(random() & 0xff); }

// A few colours, some of them key candidates and some transparent, so that keying, key fallbacks
// and transparent pixels in unkeyed rasters all come up. At most five colours, so a fixed key
// candidate is always free and the output may not depend on the random ones.
std::vector<Rgba> random_palette(std::mt19937& random)
{
    static constexpr Rgba key_candidates[] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 } };
    std::vector<Rgba> palette;
    for (std::uint32_t i = 0, count = 1 + random() % 5; i < count; ++i) {
        Rgba color { random_byte(random), random_byte(random), random_byte(random), 255 };
        if (random() % 5 == 0)
            color = key_candidates[random() % 3];
        switch (random() % 4) {
        case 0: color.alpha = 0; break;
        case 1: color.alpha = random_byte(random); break;
        default: break;
        }
        palette.push_back(color);
    }
    return palette;
}

// Either per-pixel noise or a few painted rectangles, so that both speckles and larger regions
// with holes are traced.
RgbaRaster random_raster(std::mt19937& random)
{
    std::uint32_t width = 1 + random() % 40;
    std::uint32_t height = 1 + random() % 40;
    auto palette = random_palette(random);
    RgbaRaster raster = testing::filled_raster(width, height, palette.front());
    if (random() % 2 == 0) {
        for (auto& pixel : raster.pixels)
            pixel = palette[random() % palette.size()];
        return raster;
    }
    for (std::uint32_t i = 0, count = random() % 12; i < count; ++i) {
        std::uint32_t left = random() % width, top = random() % height;
        std::uint32_t right = left + 1 + random() % (width - left), bottom = top + 1 + random() % (height - top);
        testing::fill_rectangle(raster, left, top, right, bottom, palette[random() % palette.size()]);
    }
    return raster;
}

// Settings within the ranges the trace command clamps its options to.
TracerConfig random_config(std::mt19937& random, ColourMode mode)
{
    TracerConfig config;
    config.colour_mode = mode;
    config.filter_speckle = random() % 6;
    config.color_precision = static_cast<std::int32_t>(1 + random() % 8);
    config.layer_difference = static_cast<std::int32_t>(1 + random() % 255);
    config.corner_threshold = degrees_to_radians(random() % 181);
    return config;
}

std::string describe(RgbaRaster const& raster, TracerConfig const& config)
{
    return std::to_string(raster.width) + "×" + std::to_string(raster.height) + (config.colour_mode == ColourMode::binary ? " bw" : " colour")
        + " speckle " + std::to_string(config.filter_speckle) + " precision " + std::to_string(config.color_precision) + " difference "
        + std::to_string(config.layer_difference) + " corner " + std::to_string(config.corner_threshold);
}

bool is_listed_error(TraceError const& error, ColourMode mode)
{
    if (error.kind == TraceFailure::no_key_colour)
        return mode == ColourMode::colour && error.text == no_key_colour_text;
    return error.text == stuck_walk_text || error.text == label_overflow_text;
}

void expect_well_formed_spline(Spline const& spline, RgbaRaster const& raster)
{
    ASSERT_GE(spline.size(), 4u) << "a sub-path without a segment";
    ASSERT_EQ((spline.size() - 1) % 3, 0u) << "a partial segment";
    // The smoothing is an interpolating subdivision that bulges outward: once a right angle is no
    // longer a corner, a region filling the raster rounds out by an eighth of its side. Control
    // points overshoot the curve further. The bounds only catch runaway points.
    double longer_side = std::max(raster.width, raster.height);
    for (std::size_t i = 0; i < spline.size(); ++i) {
        Point point = spline[i];
        ASSERT_TRUE(std::isfinite(point.x) && std::isfinite(point.y));
        double slack = i % 3 == 0 ? 1 + longer_side / 8 : 2 + longer_side / 4;
        EXPECT_TRUE(point.x >= -slack && point.y >= -slack && point.x <= raster.width + slack && point.y <= raster.height + slack)
            << (i % 3 == 0 ? "anchor " : "control point ") << point.x << ", " << point.y;
    }
    // An outline of two distinct points becomes one straight segment that is not closed.
    if (spline.size() == 4) {
        EXPECT_EQ(spline[1], spline[3]);
        EXPECT_EQ(spline[2], spline[3]);
    } else {
        EXPECT_EQ(spline.front(), spline.back()) << "an open spline of " << (spline.size() - 1) / 3 << " segments";
    }
}

bool same_trace(std::vector<ColouredPath> const& a, std::vector<ColouredPath> const& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].color != b[i].color || a[i].path.sub_paths != b[i].path.sub_paths)
            return false;
    }
    return true;
}

TEST(TraceRasterProperties, RandomRastersGiveWellFormedRepeatableTracesOrOnlyListedErrors)
{
    std::mt19937 random(20240611);
    for (int run = 0; run < 300; ++run) {
        RgbaRaster raster = random_raster(random);
        for (auto mode : { ColourMode::binary, ColourMode::colour }) {
            TracerConfig config = random_config(random, mode);
            SCOPED_TRACE("run " + std::to_string(run) + ": " + describe(raster, config));

            auto traced = trace_raster(raster, config);
            // The second run is on another thread, so state kept per thread or between calls shows up.
            std::optional<Result<std::vector<ColouredPath>>> again;
            std::thread([&] { again.emplace(trace_raster(raster, config)); }).join();

            if (!traced.ok()) {
                EXPECT_TRUE(is_listed_error(traced.error(), mode)) << traced.error().text;
                ASSERT_FALSE(again->ok());
                EXPECT_EQ(again->error().text, traced.error().text);
                continue;
            }
            ASSERT_TRUE(again->ok()) << again->error().text;
            EXPECT_TRUE(same_trace(*traced, **again)) << "a repeated trace differs";
            for (auto const& shape : *traced) {
                if (mode == ColourMode::binary) {
                    EXPECT_EQ(shape.color, black);
                }
                for (auto const& spline : shape.path.sub_paths)
                    expect_well_formed_spline(spline, raster);
            }
        }
    }
}

// Black where the predicate holds, white elsewhere, judged at pixel centres.
RgbaRaster two_level_raster(std::uint32_t width, std::uint32_t height, std::function<bool(double, double)> const& inside)
{
    RgbaRaster raster = testing::filled_raster(width, height, white);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (inside(x + 0.5, y + 0.5))
                raster.pixels[static_cast<std::size_t>(y) * width + x] = black;
        }
    }
    return raster;
}

double distance_to_segment(double x, double y, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

struct Stroke {
    double ax, ay, bx, by;
};

// Thick strokes like the glyphs of a heavy typeface: counters, joins, diagonals and round ends,
// drawn on a 100 × 100 grid scaled by the given factor.
bool letter_blobs(double x, double y, double scale)
{
    x /= scale;
    y /= scale;
    static constexpr Stroke strokes[] = {
        // H
        { 10, 12, 10, 50 }, { 30, 12, 30, 50 }, { 10, 31, 30, 31 },
        // A
        { 44, 50, 56, 12 }, { 56, 12, 68, 50 }, { 48, 38, 64, 38 },
        // K
        { 78, 12, 78, 50 }, { 78, 33, 92, 12 }, { 82, 29, 92, 50 },
    };
    for (auto const& stroke : strokes) {
        if (distance_to_segment(x, y, stroke.ax, stroke.ay, stroke.bx, stroke.by) <= 3.5)
            return true;
    }
    // An O with its counter, and an S of two half rings.
    double o = std::hypot(x - 25, y - 78);
    if (o >= 9 && o <= 16)
        return true;
    double upper = std::hypot(x - 65, y - 69), lower = std::hypot(x - 65, y - 85);
    return (upper >= 5 && upper <= 11 && !(x > 65 && y > 66)) || (lower >= 5 && lower <= 11 && !(x < 65 && y < 88));
}

TEST(TraceRasterProperties, BlackAndWhiteTraceRenderedBackCoversItsPlane)
{
    struct ShapeCase {
        char const* name;
        std::uint32_t width, height;
        std::function<bool(double, double)> inside;
    };
    ShapeCase const cases[] = {
        { "disc", 64, 64, [](double x, double y) { return std::hypot(x - 32, y - 31) <= 20; } },
        { "ring with a hole", 72, 72, [](double x, double y) { double r = std::hypot(x - 36, y - 36); return r <= 28 && r >= 14; } },
        // Bold strokes about 21 pixels wide; the trace runs up to a pixel outside curved outer
        // boundaries, so thinner strokes score lower.
        { "letter-like blobs", 300, 300, [](double x, double y) { return letter_blobs(x, y, 3); } },
        { "checkerboard of big squares", 96, 96, [](double x, double y) { return (static_cast<int>(x) / 12 + static_cast<int>(y) / 12) % 2 == 0; } },
        { "square with a square hole holding a disc", 80, 80,
            [](double x, double y) {
                bool frame = x >= 8 && x < 72 && y >= 8 && y < 72 && !(x >= 20 && x < 60 && y >= 20 && y < 60);
                return frame || std::hypot(x - 40, y - 40) <= 12;
            } },
        { "empty", 20, 20, [](double, double) { return false; } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        RgbaRaster raster = two_level_raster(test.width, test.height, test.inside);
        TracerConfig config;
        config.colour_mode = ColourMode::binary;
        auto traced = trace_raster(raster, config);
        ASSERT_TRUE(traced.ok()) << traced.error().text;

        std::vector<std::uint8_t> plane(raster.pixels.size());
        for (std::size_t i = 0; i < plane.size(); ++i)
            plane[i] = raster.pixels[i] == black;
        auto rendered = testing::coverage_of(*traced, raster.width, raster.height);
        EXPECT_GT(testing::intersection_over_union(plane, rendered), 0.95);
    }
}

}
}
