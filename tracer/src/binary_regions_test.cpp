/*
 * Checks label_binary_regions on small planes written as rows, with # for a set bit: region areas
 * in label order, the point order after a merge, and more labels than 16 bits hold. Checks that
 * label_plane_regions gives the same regions, boxes, areas, points and region planes on fixed and
 * random planes and their inverses. Also checks BitPlane run finding and setting across word
 * edges, boundary_pixel_count and red_threshold_plane.
 */
#include "binary_regions.h"
#include "test_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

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
    // "separate blobs" gives 4, 2, 3 because the 2 × 2 block, the column at x = 4 and the bottom
    // run get labels in scan order; the ring is labelled before its island.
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
    // Labels: (0,0) and (0,1) get 0, and (2,1) gets 1. In the bottom row, (0,2) and (1,2) raise
    // label 0 to area 4. At (2,2), label 1 (area 1) moves into 0, appending (2,1) before (2,2)
    // joins.
    std::vector<Pixel> expected { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 1, 2 }, { 2, 1 }, { 2, 2 } };
    EXPECT_EQ(cluster.points, expected);
    // Boxes are left, top, right, bottom, with right and bottom one past the last pixel.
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

// The points of a run-labelled region, row by row.
std::vector<BinaryCluster::Pixel> points_of(PlaneRegions const& regions, std::size_t index)
{
    std::vector<BinaryCluster::Pixel> points;
    auto const& region = regions.regions[index];
    for (std::size_t i = region.first_run; i < region.first_run + region.run_count; ++i) {
        auto const& run = regions.runs[i];
        for (std::uint32_t x = run.begin; x < run.end; ++x)
            points.push_back({ static_cast<std::int32_t>(x), static_cast<std::int32_t>(run.y) });
    }
    return points;
}

// The run labelling keeps rows, not join order, so the pixel labelling's points are sorted
// row-major before they are compared.
void expect_same_regions(BitPlane const& plane)
{
    auto by_pixel = label_binary_regions(plane);
    auto by_run = label_plane_regions(plane);
    ASSERT_TRUE(by_pixel.ok());
    ASSERT_TRUE(by_run.ok());
    ASSERT_EQ(by_run->regions.size(), by_pixel->size());
    auto row_major = [](BinaryCluster::Pixel a, BinaryCluster::Pixel b) { return a.y != b.y ? a.y < b.y : a.x < b.x; };
    for (std::size_t i = 0; i < by_pixel->size(); ++i) {
        auto const& expected = (*by_pixel)[i];
        EXPECT_EQ(by_run->regions[i].box, expected.box);
        EXPECT_EQ(by_run->regions[i].area, expected.area());
        auto points = expected.points;
        std::sort(points.begin(), points.end(), row_major);
        EXPECT_EQ(points_of(*by_run, i), points);
        BitPlane region_plane = by_run->region_plane(i);
        BitPlane cluster = cluster_plane(expected);
        ASSERT_EQ(region_plane.width(), cluster.width());
        ASSERT_EQ(region_plane.height(), cluster.height());
        for (std::uint32_t y = 0; y < cluster.height(); ++y) {
            for (std::uint32_t x = 0; x < cluster.width(); ++x)
                ASSERT_EQ(region_plane.at(x, y), cluster.at(x, y));
        }
    }
}

TEST(LabelPlaneRegions, GivesTheRegionsOfThePixelLabellingInItsOrder)
{
    for (auto const& rows : std::vector<std::vector<std::string>> {
             { "...", "..." },
             { "#.", ".#" },
             { "#.#", "#.#", "###" },
             { "##..#", "##..#", ".....", "..###" },
             { "#####", "#...#", "#.#.#", "#...#", "#####" },
             { "#..", "#.#", "###" },
             { "#.#.#.#", "#######" },
             { "###.###", "#.#.#.#", "#.###.#", "#.....#", "#######" },
             { "..#..#..", "########" },
         }) {
        SCOPED_TRACE(rows.front());
        expect_same_regions(plane_from_rows(rows));
    }
    // Random planes of several densities and widths around the word size, where merges, the
    // reuse of the newest label and runs crossing words all occur.
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        std::uint32_t width = 1 + random() % 140;
        std::uint32_t height = 1 + random() % 40;
        std::uint32_t density = random() % 100;
        BitPlane plane(width, height);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                if (random() % 100 < density)
                    plane.set(x, y);
            }
        }
        SCOPED_TRACE(round);
        expect_same_regions(plane);
        expect_same_regions(plane.inverted());
    }
}

TEST(BitPlaneRuns, FindsAndSetsRunsAcrossWordBoundaries)
{
    // Widths on either side of 64 and past 128 make runs start, end and cross at word edges.
    for (std::uint32_t width : { 1u, 63u, 64u, 65u, 130u }) {
        std::mt19937 random(width);
        BitPlane plane(width, 5);
        for (std::uint32_t y = 0; y < 5; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                if (random() % 3 != 0)
                    plane.set(x, y);
            }
        }
        BitPlane copy(width, 5);
        for (std::uint32_t y = 0; y < 5; ++y) {
            std::uint32_t previous_end = 0;
            bool first = true;
            // Each run must be non-empty, come after the last one with a gap, be set inside and
            // clear just before and after it; rebuilding with set_run must then reproduce the
            // plane.
            plane.for_each_run(y, [&](std::uint32_t begin, std::uint32_t end) {
                EXPECT_LT(begin, end);
                EXPECT_TRUE(first || begin > previous_end);
                for (std::uint32_t x = begin; x < end; ++x)
                    EXPECT_TRUE(plane.at(x, y));
                EXPECT_FALSE(plane.at(static_cast<std::int64_t>(begin) - 1, y));
                EXPECT_FALSE(plane.at(end, y));
                copy.set_run(y, begin, end);
                previous_end = end;
                first = false;
            });
        }
        for (std::uint32_t y = 0; y < 5; ++y) {
            for (std::uint32_t x = 0; x < width; ++x)
                EXPECT_EQ(copy.at(x, y), plane.at(x, y));
        }
    }
}

TEST(BoundaryPixelCount, CountsSetBitsTouchingAClearBitOrTheEdge)
{
    struct CountCase {
        char const* name;
        std::vector<std::string> rows;
        std::uint64_t expected;
    };
    // A clear bit at the centre of 5 × 5 turns its four side neighbours into boundary pixels: 16 +
    // 4 = 20.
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
    // Red 0 and 127 set their bits whatever the alpha; red 128 and 255 do not.
    RgbaRaster raster { 4, 1, { { 0, 255, 255, 255 }, { 127, 0, 0, 0 }, { 128, 0, 0, 255 }, { 255, 0, 0, 255 } } };
    auto plane = red_threshold_plane(raster);
    EXPECT_TRUE(plane.at(0, 0));
    EXPECT_TRUE(plane.at(1, 0));
    EXPECT_FALSE(plane.at(2, 0));
    EXPECT_FALSE(plane.at(3, 0));
}

}
}
