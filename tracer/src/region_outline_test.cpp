/*
 * Tests outline_with_holes, trace_binary_raster and minimum_region_area. outline_with_holes must
 * give one sub-path for the outer shape plus one for each enclosed hole, each a closed cubic
 * spline placed at its pixels. trace_binary_raster must keep the black regions by area, in scan
 * order. minimum_region_area must saturate rather than wrap.
 */
#include "region_outline.h"
#include "test_fixtures.h"

#include <gtest/gtest.h>

namespace vd::tracer {
namespace {

using testing::plane_from_rows;

// Running bounds of a spline's points. The starting values lie beyond every point these tests
// produce, so the first point visited sets all four.
struct Extent {
    double left = 1e9;
    double top = 1e9;
    double right = -1e9;
    double bottom = -1e9;
};

Extent extent_of(Spline const& spline)
{
    Extent extent;
    // Stepping by 3 visits only the start and each cubic's end, which lie on the curve; the
    // control points are left out.
    for (std::size_t i = 0; i < spline.size(); i += 3) {
        extent.left = std::min(extent.left, spline[i].x);
        extent.top = std::min(extent.top, spline[i].y);
        extent.right = std::max(extent.right, spline[i].x);
        extent.bottom = std::max(extent.bottom, spline[i].y);
    }
    return extent;
}

// A 4 × 4 ring of set bits around a 2 × 2 hole, with a blank border one pixel wide.
std::vector<std::string> const ring_rows { "......", ".####.", ".#..#.", ".#..#.", ".####.", "......" };

TEST(OutlineWithHoles, OutlinesTheOuterShapeThenEachEnclosedHole)
{
    struct HoleCase {
        char const* name;
        std::vector<std::string> rows;
        std::size_t sub_paths;
    };
    // An inside that opens onto the plane's right edge is background reaching that edge, so it
    // gives no hole. The ring missing a corner pixel is expected to keep its inside as a hole.
    HoleCase const cases[] = {
        { "filled square", { "####", "####", "####", "####" }, 1 },
        { "ring", ring_rows, 2 },
        { "ring missing a corner pixel still encloses its inside", { "###.", "#..#", "#..#", "####" }, 2 },
        { "inside that reaches the plane edge is no hole", { "####", "#...", "#...", "####" }, 1 },
        { "two holes", { "#######", "#..#..#", "#..#..#", "#######" }, 3 },
        { "single pixel has no outline", { "#" }, 0 },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto path = outline_with_holes(plane_from_rows(test.rows), { 0, 0 }, OutlineSettings {});
        ASSERT_TRUE(path.ok());
        ASSERT_EQ(path->sub_paths.size(), test.sub_paths);
        for (auto const& spline : path->sub_paths) {
            EXPECT_GE(spline.size(), 4u);
            // A spline holds a start point and then three points per cubic, and it ends where it
            // starts.
            EXPECT_EQ((spline.size() - 1) % 3, 0u);
            EXPECT_EQ(spline.front(), spline.back());
        }
    }
}

TEST(OutlineWithHoles, PlacesOuterAndHoleOutlinesAtTheirPixelsMovedByTheOffset)
{
    // With offset (100, 200), the ring pixels 1 to 4 span about 101 to 105, and the hole pixels 2
    // to 3 span about 102 to 104, within one unit either way.
    auto path = outline_with_holes(plane_from_rows(ring_rows), { 100, 200 }, OutlineSettings {});
    ASSERT_TRUE(path.ok());
    ASSERT_EQ(path->sub_paths.size(), 2u);
    auto outer = extent_of(path->sub_paths[0]);
    EXPECT_NEAR(outer.left, 101, 1.0);
    EXPECT_NEAR(outer.top, 201, 1.0);
    EXPECT_NEAR(outer.right, 105, 1.0);
    EXPECT_NEAR(outer.bottom, 205, 1.0);
    auto hole = extent_of(path->sub_paths[1]);
    EXPECT_NEAR(hole.left, 102, 1.0);
    EXPECT_NEAR(hole.top, 202, 1.0);
    EXPECT_NEAR(hole.right, 104, 1.0);
    EXPECT_NEAR(hole.bottom, 204, 1.0);
}

TEST(TraceBinaryRaster, KeepsBlackRegionsOfAtLeastTheMinimumAreaInScanOrder)
{
    // A ring (outer 12 × 12, hole 8 × 8) with a 5 × 5 square inside, and blobs of 16 and 15 pixels.
    RgbaRaster raster = testing::filled_raster(40, 20, testing::white);
    testing::fill_rectangle(raster, 1, 1, 13, 13, testing::black);
    testing::fill_rectangle(raster, 3, 3, 11, 11, testing::white);
    testing::fill_rectangle(raster, 5, 5, 10, 10, testing::black);
    testing::fill_rectangle(raster, 20, 1, 24, 5, testing::black);
    testing::fill_rectangle(raster, 30, 1, 35, 4, testing::black);

    struct SpeckleCase {
        std::uint64_t minimum_area;
        std::vector<std::size_t> sub_paths;
    };
    // The region areas are: ring 144 − 64 = 80, inner square 25, blobs 16 and 15. At 16 only the
    // 15-pixel blob is dropped. At 17 the 16-pixel blob goes as well, leaving the ring (2
    // sub-paths) and the square. At 0 all four regions are kept.
    SpeckleCase const cases[] = {
        { 16, { 2, 1, 1 } },
        { 17, { 2, 1 } },
        { 0, { 2, 1, 1, 1 } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.minimum_area);
        auto traced = trace_binary_raster(raster, test.minimum_area, OutlineSettings {});
        ASSERT_TRUE(traced.ok());
        std::vector<std::size_t> sub_paths;
        for (auto const& shape : *traced) {
            sub_paths.push_back(shape.path.sub_paths.size());
            // Every shape is black, whatever its region.
            EXPECT_EQ(shape.color, testing::black);
        }
        EXPECT_EQ(sub_paths, test.sub_paths);
    }
}

TEST(MinimumRegionArea, SquaresTheFilterSpeckleWithoutWrapping)
{
    EXPECT_EQ(minimum_region_area(0), 0u);
    EXPECT_EQ(minimum_region_area(4), 16u);
    EXPECT_EQ(minimum_region_area(128), 16'384u);
    // (2^40)² is 2^80, which is past 64 bits, so the result saturates.
    EXPECT_EQ(minimum_region_area(std::uint64_t { 1 } << 40), UINT64_MAX);
}

}
}
