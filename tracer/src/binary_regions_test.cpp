#include "binary_regions.h"
#include "test_fixtures.h"

#include <gtest/gtest.h>

namespace vd::tracer {
namespace {

using testing::plane_from_rows;

std::vector<std::size_t> areas_of(std::vector<BinaryCluster> const& clusters)
{
    std::vector<std::size_t> areas;
    for (auto const& cluster : clusters)
        areas.push_back(cluster.area());
    return areas;
}

TEST(LabelBinaryRegions, FindsFourConnectedRegionsInTheOrderTheirLabelsWereGiven)
{
    struct LabelCase {
        char const* name;
        std::vector<std::string> rows;
        std::vector<std::size_t> areas;
    };
    LabelCase const cases[] = {
        { "empty plane", { "...", "..." }, {} },
        { "pixels touching at a corner are two regions", { "#.", ".#" }, { 1, 1 } },
        { "U shape joins its arms", { "#.#", "#.#", "###" }, { 7 } },
        { "separate blobs keep scan order", { "##..#", "##..#", ".....", "..###" }, { 4, 2, 3 } },
        { "ring and the island inside it", { "#####", "#...#", "#.#.#", "#...#", "#####" }, { 16, 1 } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto clusters = label_binary_regions(plane_from_rows(test.rows));
        ASSERT_TRUE(clusters.ok());
        EXPECT_EQ(areas_of(*clusters), test.areas);
    }
}

TEST(LabelBinaryRegions, MergingMovesTheSmallerRegionAndKeepsJoinOrderAndBox)
{
    // The right arm starts two labels later than the left one; at the bottom row the left arm
    // (larger) takes the right arm's points after its own.
    auto clusters = label_binary_regions(plane_from_rows({ "#..", "#.#", "###" }));
    ASSERT_TRUE(clusters.ok());
    ASSERT_EQ(clusters->size(), 1u);
    auto const& cluster = clusters->front();
    using Pixel = BinaryCluster::Pixel;
    std::vector<Pixel> expected { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 1, 2 }, { 2, 1 }, { 2, 2 } };
    EXPECT_EQ(cluster.points, expected);
    EXPECT_EQ(cluster.box, (BoundingBox { 0, 0, 3, 3 }));
}

TEST(LabelBinaryRegions, GivesOutMoreThanSixteenBitsOfLabels)
{
    // 90,000 isolated pixels: more labels than 16 bits hold.
    std::uint32_t const side = 600;
    BitPlane plane(side, side);
    for (std::uint32_t y = 0; y < side; y += 2) {
        for (std::uint32_t x = 0; x < side; x += 2)
            plane.set(x, y);
    }
    auto clusters = label_binary_regions(plane);
    ASSERT_TRUE(clusters.ok());
    ASSERT_EQ(clusters->size(), 90'000u);
    EXPECT_EQ(clusters->back().box, (BoundingBox { 598, 598, 599, 599 }));
}

TEST(BoundaryPixelCount, CountsSetBitsTouchingAClearBitOrTheEdge)
{
    struct CountCase {
        char const* name;
        std::vector<std::string> rows;
        std::uint64_t expected;
    };
    CountCase const cases[] = {
        { "empty", { "..", ".." }, 0 },
        { "single pixel", { "#" }, 1 },
        { "full 3 × 3", { "###", "###", "###" }, 8 },
        { "full 5 × 5", { "#####", "#####", "#####", "#####", "#####" }, 16 },
        { "a clear bit inside exposes its neighbours", { "#####", "#####", "##.##", "#####", "#####" }, 20 },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(boundary_pixel_count(plane_from_rows(test.rows)), test.expected);
    }
}

TEST(RedThresholdPlane, SetsPixelsWhoseRedIsBelowHalf)
{
    RgbaRaster raster { 4, 1, { { 0, 255, 255, 255 }, { 127, 0, 0, 0 }, { 128, 0, 0, 255 }, { 255, 0, 0, 255 } } };
    auto plane = red_threshold_plane(raster);
    EXPECT_TRUE(plane.at(0, 0));
    EXPECT_TRUE(plane.at(1, 0));
    EXPECT_FALSE(plane.at(2, 0));
    EXPECT_FALSE(plane.at(3, 0));
}

}
}
