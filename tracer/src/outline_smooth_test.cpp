/*
 * Tests corner marking, single subdivision passes and the full smoothing loop on squares and a few
 * degenerate outlines. The corner cases compare exact flag lists. The pass cases count points and
 * flags and check that the outline stays closed. The smoothing tests check three things: flagged
 * corners come back unchanged, unflagged ones bulge outward into pieces no longer than the segment
 * length, and the pass limit caps how much the outline grows.
 */
#include "outline_smooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vd::tracer {
namespace {

// A closed 10 × 10 square: four distinct points, with the start repeated at the end.
IntPolygon const square_of_ten { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 }, { 0, 0 } };

TEST(MarkCornerPoints, FlagsPointsThatTurnAtLeastTheThreshold)
{
    struct CornerCase {
        char const* name;
        IntPolygon polygon;
        double threshold;
        CornerFlags expected;
    };
    // At 180° the square's 90° turns fall short, but the exact reversal turns a full π at both of
    // its points. A straight point turns 0, so it counts as a corner only at threshold 0. The two
    // points beside the zero-length edge are never corners. A single point yields no flags at all.
    CornerCase const cases[] = {
        { "square at 60 degrees", square_of_ten, degrees_to_radians(60), { true, true, true, true } },
        { "square at 0 degrees", square_of_ten, 0.0, { true, true, true, true } },
        { "square at 180 degrees", square_of_ten, degrees_to_radians(180), { false, false, false, false } },
        { "exact reversal at 180 degrees", { { 0, 0 }, { 4, 0 }, { 0, 0 } }, degrees_to_radians(180), { true, true } },
        { "straight point is no corner at 0 degrees", { { 0, 0 }, { 5, 0 }, { 10, 0 }, { 10, 10 }, { 0, 0 } }, 0.0, { true, true, true, true } },
        { "straight point is no corner above 0", { { 0, 0 }, { 5, 0 }, { 10, 0 }, { 10, 10 }, { 0, 0 } }, 0.1, { true, false, true, true } },
        { "zero-length edge gives no corner", { { 0, 0 }, { 0, 0 }, { 5, 0 }, { 5, 5 }, { 0, 0 } }, 0.0, { false, false, true, true } },
        { "collapsed outline", { { 0, 0 }, { 0, 0 } }, 0.0, { false } },
        { "one point has no flags", { { 3, 3 } }, 0.0, {} },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(mark_corner_points(test.polygon, test.threshold), test.expected);
    }
}

// A closed square whose sides are real numbers, so an edge can sit exactly at, or just above, the
// segment length.
RealPolygon square_polygon(double side) { return { { 0, 0 }, { side, 0 }, { side, side }, { 0, side }, { 0, 0 } }; }

TEST(SubdividePass, SubdividesOnlyLongEdgesWithAnEndThatIsNoCorner)
{
    struct PassCase {
        char const* name;
        RealPolygon polygon;
        CornerFlags corners;
        std::size_t expected_points;
    };
    // With segment length 4 and outset ratio 8, a side of exactly 4 is not longer than the limit,
    // so 5 points stay. At 4.01 all four edges split, giving 9 points and 8 flags. In the
    // rectangle, only the two 20-long edges split, giving 7 points.
    PassCase const cases[] = {
        { "edges of exactly the segment length stay", square_polygon(4.0), { false, false, false, false }, 5 },
        { "edges just longer are split", square_polygon(4.01), { false, false, false, false }, 9 },
        { "edges between two corners stay straight", square_polygon(4.01), { true, true, true, true }, 5 },
        { "one corner end still allows a split", square_polygon(4.01), { true, false, true, false }, 9 },
        // Neighbours of 2 × 4.5 and more keep the short edge from being split.
        { "edge beside much longer neighbours stays", { { 0, 0 }, { 20, 0 }, { 20, 4.5 }, { 0, 4.5 }, { 0, 0 } }, { false, false, false, false }, 7 },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto pass = subdivide_pass(test.polygon, test.corners, 8.0, 4.0);
        EXPECT_EQ(pass.polygon.size(), test.expected_points);
        // There is one flag per distinct point, which is one fewer than the points of the closed
        // polygon.
        EXPECT_EQ(pass.corners.size(), test.expected_points - 1);
        EXPECT_EQ(pass.polygon.front(), pass.polygon.back());
    }
}

TEST(SubdividePass, MovesTheMidpointAwayFromTheOuterPointsByAnEighth)
{
    auto pass = subdivide_pass(square_polygon(10.0), { false, false, false, false }, 8.0, 4.0);
    ASSERT_EQ(pass.polygon.size(), 9u);
    // Edge (0, 0)–(10, 0): outer points (0, 10) and (10, 10), so the midpoint moves up by 10 / 8.
    EXPECT_EQ(pass.polygon[1], (Point { 5.0, -1.25 }));
    EXPECT_EQ(pass.corners, (CornerFlags { false, false, false, false, false, false, false, false }));
    // The halves of the 10-long side are √(5² + 1.25²) ≈ 5.15 long, which is over 4, so the pass
    // is not done. For the 4.5 side, the halves are about 2.32 long.
    EXPECT_FALSE(pass.done);
    auto short_pass = subdivide_pass(square_polygon(4.5), { false, false, false, false }, 8.0, 4.0);
    EXPECT_TRUE(short_pass.done);
}

TEST(SmoothOutline, KeepsCornersSharpAndRoundsTheRestOutward)
{
    // At 60° all four corners are flagged, so every edge lies between two corners and the square
    // comes back unchanged.
    auto kept = smooth_outline(square_of_ten, degrees_to_radians(60), 8.0, 4.0, 10);
    EXPECT_EQ(kept, square_polygon(10.0));

    // At 180° no point is a corner, so edges keep splitting until every piece is at most 4 long.
    // The max-coordinate distance from the centre checks that every point lies on or outside the
    // original square.
    auto rounded = smooth_outline(square_of_ten, degrees_to_radians(180), 8.0, 4.0, 10);
    EXPECT_GT(rounded.size(), 5u);
    EXPECT_EQ(rounded.front(), rounded.back());
    for (Point point : rounded) {
        double from_centre = std::max(std::abs(point.x - 5.0), std::abs(point.y - 5.0));
        EXPECT_GE(from_centre, 5.0 - 1e-9) << point.x << ", " << point.y;
    }
    for (std::size_t i = 0; i + 1 < rounded.size(); ++i)
        EXPECT_LE(length(rounded[i + 1] - rounded[i]), 4.0 + 1e-9);
}

TEST(SmoothOutline, StopsAfterTheLastAllowedPass)
{
    // Edges of 10000 / 2^10 are still longer than the segment length after ten passes.
    IntPolygon long_square { { 0, 0 }, { 10000, 0 }, { 10000, 10000 }, { 0, 10000 }, { 0, 0 } };
    auto once = smooth_outline(long_square, degrees_to_radians(180), 8.0, 4.0, 1);
    // One pass splits each of the four edges once, giving 8 distinct points plus the closing one.
    EXPECT_EQ(once.size(), 9u);
    auto capped = smooth_outline(long_square, degrees_to_radians(180), 8.0, 4.0, 10);
    // Each of the ten passes doubles the distinct points, giving 4 × 2^10, plus the closing point.
    EXPECT_EQ(capped.size(), 4u * 1024 + 1);
}

}
}
