/*
 * Tests the splice-point and curve-fitting stages with gtest: which points of a closed outline
 * become splice points at a 45-degree threshold, how outline_to_cubics cuts an outline into
 * cubics, and how fit_cubic_piece, fit_cubic_chunks, fit_run_cubic and correct_s_shape place ends
 * and handles. Two helpers build inputs: regular_polygon gives a closed polygon of even turns, and
 * sample_cubic evaluates a Bézier at evenly spaced parameters so fitted curves can be compared
 * with a known source curve. Most tests run a table of named cases under SCOPED_TRACE, so a
 * failure reports which case broke.
 */
#include "curve_fit.h"
#include "splice_points.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vd::tracer {
namespace {

// Compares each coordinate on its own; the 1e-9 default suits exact arithmetic, while the S-shape
// table tightens it to 1e-12 and the fitted S-shape test loosens it to 1e-6.
void expect_near(Point actual, Point expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// False when either coordinate is NaN or infinite.
bool is_finite_point(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A closed regular polygon whose points each turn by 360 / count degrees.
RealPolygon regular_polygon(std::size_t count, double radius)
{
    RealPolygon polygon;
    for (std::size_t i = 0; i < count; ++i) {
        // Point i sits at i × 2π / count; for 36 points the step is 10 degrees.
        double angle = two_pi * static_cast<double>(i) / static_cast<double>(count);
        polygon.push_back({ radius * std::cos(angle), radius * std::sin(angle) });
    }
    // Repeating the first point closes the polygon as RealPolygon expects, so the result has count
    // + 1 entries.
    polygon.push_back(polygon.front());
    return polygon;
}

// Needs count of at least 2, because count − 1 is the divisor.
std::vector<Point> sample_cubic(CubicCurve const& curve, std::size_t count)
{
    std::vector<Point> points;
    for (std::size_t i = 0; i < count; ++i) {
        // For u = 0 every term but the start vanishes, and for u = 1 every term but the end, so
        // the first and last samples equal the curve's ends exactly.
        double u = static_cast<double>(i) / static_cast<double>(count - 1);
        double v = 1 - u;
        points.push_back(curve.start * (v * v * v) + curve.control1 * (3 * u * v * v) + curve.control2 * (3 * u * u * v) + curve.end * (u * u * u));
    }
    return points;
}

TEST(MarkSplicePoints, SplicesWhereTurningGathersOrChangesSide)
{
    struct SpliceCase {
        char const* name;
        RealPolygon polygon;
        SpliceFlags expected;
    };
    // The expected flags fall every fifth point, at indices 4, 9, …, 34, while the polygon turns
    // 10 degrees at each of its points.
    auto every_fifth = SpliceFlags(36, false);
    for (std::size_t i = 4; i < 36; i += 5)
        every_fifth[i] = true;
    // Each expected list has one flag per distinct point, one fewer than the closed polygon's
    // entries: 37 entries of the 36-gon give 36 flags, and the square's 5 give 4.
    SpliceCase const cases[] = {
        { "gentle arc of 10 degrees a point", regular_polygon(36, 50), every_fifth },
        { "square turns past the threshold at every point", { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 }, { 0, 0 } }, { true, true, true, true } },
        // Point 2 turns right after two left turns; the accumulator restarts there.
        { "turning side changes", { { 0, 0 }, { 10, 0 }, { 20, 1 }, { 30, 0 }, { 30, 20 }, { 0, 20 }, { 0, 0 } },
            { true, false, true, true, true, true } },
        { "zero-length edges never splice", { { 1, 1 }, { 1, 1 }, { 1, 1 }, { 1, 1 } }, { false, false, false } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(mark_splice_points(test.polygon, degrees_to_radians(45)), test.expected);
    }
}

TEST(OutlineToCubics, CutsTheOutlineIntoRunsBetweenSplicePoints)
{
    double const threshold = degrees_to_radians(45);
    // An empty outline gives an empty spline, and a closed outline of one distinct point gives
    // just that point.
    EXPECT_EQ(outline_to_cubics({}, threshold), Spline {});
    EXPECT_EQ(outline_to_cubics({ { 2, 3 }, { 2, 3 } }, threshold), (Spline { { 2, 3 } }));
    // Two distinct points give the start and then one cubic whose handles and end all sit at (4,
    // 0).
    EXPECT_EQ(outline_to_cubics({ { 0, 0 }, { 4, 0 }, { 0, 0 } }, threshold), (Spline { { 0, 0 }, { 4, 0 }, { 4, 0 }, { 4, 0 } }));

    // Only point 0 splices (the rest have zero-length edges), so the second cut is at 0 + ⌊4 / 2⌋.
    RealPolygon one_splice { { 0, 0 }, { 4, 0 }, { 4, 0 }, { 4, 0 }, { 0, 0 } };
    auto spline = outline_to_cubics(one_splice, threshold);
    // A spline holds its first point followed by three points per cubic, so 7 points are two
    // cubics and index 3 is the end of the first one, at the second cut.
    ASSERT_EQ(spline.size(), 7u);
    EXPECT_EQ(spline[0], (Point { 0, 0 }));
    EXPECT_EQ(spline[3], (Point { 4, 0 }));
    EXPECT_EQ(spline[6], (Point { 0, 0 }));

    // No splice point at all: cut at 0 and ⌊n / 2⌋, and the coinciding points stay finite.
    RealPolygon no_splice(7, Point { 5, 5 });
    auto collapsed = outline_to_cubics(no_splice, threshold);
    ASSERT_EQ(collapsed.size(), 7u);
    for (Point point : collapsed)
        EXPECT_EQ(point, (Point { 5, 5 }));

    auto square = outline_to_cubics({ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 }, { 0, 0 } }, threshold);
    // Each corner splices, so the square becomes four cubics (1 + 4 × 3 = 13 points), with ends at
    // indices 3 and 6 on its corners and the last end back on the start.
    ASSERT_EQ(square.size(), 13u);
    EXPECT_EQ(square.front(), square.back());
    EXPECT_EQ(square[3], (Point { 10, 0 }));
    EXPECT_EQ(square[6], (Point { 10, 10 }));
}

TEST(FitCubicPiece, TwoPointsGiveAStraightSegmentWithHandlesAtAThirdAndTwoThirds)
{
    // With two points the handles lie on the chord from (0, 0) to (100, 50), at 0.33 and 0.66 of
    // it, instead of along the horizontal tangents that were passed in.
    auto curves = fit_cubic_piece({ { 0, 0 }, { 100, 50 } }, { 1, 0 }, { -1, 0 }, 10.0);
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curves[0].start, (Point { 0, 0 }));
    expect_near(curves[0].control1, { 33, 16.5 });
    expect_near(curves[0].control2, { 66, 33 });
    EXPECT_EQ(curves[0].end, (Point { 100, 50 }));
}

TEST(FitCubicPiece, FitsPointsOfACubicWithinTheError)
{
    struct FitCase {
        char const* name;
        CubicCurve source;
    };
    FitCase const cases[] = {
        { "arch", { { 0, 0 }, { 10, 40 }, { 50, 40 }, { 60, 0 } } },
        { "straight line", { { 0, 0 }, { 10, 10 }, { 20, 20 }, { 30, 30 } } },
        { "tight loop splits", { { 0, 0 }, { 200, 200 }, { -200, 200 }, { 10, 0 } } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        // The tangents are unit vectors from the first and last sample pairs; the end tangent
        // points back into the piece, from points[39] toward points[38].
        auto points = sample_cubic(test.source, 40);
        Point start_tangent = (points[1] - points[0]) / length(points[1] - points[0]);
        Point end_tangent = (points[38] - points[39]) / length(points[38] - points[39]);
        auto curves = fit_cubic_piece(points, start_tangent, end_tangent, 10.0);
        ASSERT_FALSE(curves.empty());
        EXPECT_EQ(curves.front().start, points.front());
        EXPECT_EQ(curves.back().end, points.back());
        // Consecutive curves must share their joining point exactly, so a piece that is split
        // still forms one continuous path.
        for (std::size_t i = 1; i < curves.size(); ++i)
            EXPECT_EQ(curves[i].start, curves[i - 1].end);
        // Every sampled point lies within the error of some fitted curve.
        for (Point point : points) {
            double nearest = INFINITY;
            for (auto const& curve : curves) {
                // Distance to a curve is taken from 400 samples of it, so a point passes when one
                // of those samples lies within 10 pixels.
                for (Point on_curve : sample_cubic(curve, 400))
                    nearest = std::min(nearest, length(on_curve - point));
            }
            EXPECT_LE(nearest, 10.0);
        }
    }
}

TEST(FitCubicPiece, DegeneratePiecesGiveFiniteCurves)
{
    struct DegenerateCase {
        char const* name;
        std::vector<Point> points;
        Point start_tangent;
        Point end_tangent;
    };
    // Each case removes something the fitter leans on: a nonzero chord, distinct ends, nonzero
    // tangents or distinct inner points. Each must still give at least one curve with finite
    // handles, starting and ending on the piece's ends.
    DegenerateCase const cases[] = {
        { "all points coincide", { { 3, 3 }, { 3, 3 }, { 3, 3 }, { 3, 3 } }, {}, {} },
        { "run that returns to its start", { { 0, 0 }, { 5, 0 }, { 5, 5 }, { 0, 0 } }, { 1, 0 }, { 0, 0 } },
        { "zero tangents", { { 0, 0 }, { 1, 2 }, { 2, 0 }, { 3, 2 } }, {}, {} },
        { "repeated points inside", { { 0, 0 }, { 2, 2 }, { 2, 2 }, { 2, 2 }, { 4, 0 } }, { 1, 0 }, { -1, 0 } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto curves = fit_cubic_piece(test.points, test.start_tangent, test.end_tangent, 10.0);
        ASSERT_FALSE(curves.empty());
        for (auto const& curve : curves) {
            EXPECT_TRUE(is_finite_point(curve.control1));
            EXPECT_TRUE(is_finite_point(curve.control2));
        }
        EXPECT_EQ(curves.front().start, test.points.front());
        EXPECT_EQ(curves.back().end, test.points.back());
    }
}

TEST(FitCubicChunks, FitsInChunksOfAHundredPoints)
{
    // Fewer than two points give no curves at all.
    EXPECT_TRUE(fit_cubic_chunks({}, 10.0).empty());
    EXPECT_TRUE(fit_cubic_chunks({ { 1, 1 } }, 10.0).empty());

    std::vector<Point> line;
    for (int i = 0; i < 150; ++i)
        line.push_back({ static_cast<double>(i), 0 });
    // 150 points form chunks of 100 and 50 with one curve each; the chunks share no point, so the
    // second curve starts at line[100], not at line[99].
    auto curves = fit_cubic_chunks(line, 10.0);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].start, line[0]);
    EXPECT_EQ(curves[0].end, line[99]);
    EXPECT_EQ(curves[1].start, line[100]);
    EXPECT_EQ(curves[1].end, line[149]);

    // A chunk of a single point is skipped.
    line.resize(101);
    // 101 points leave a second chunk holding only line[100].
    EXPECT_EQ(fit_cubic_chunks(line, 10.0).size(), 1u);
}

TEST(FitRunCubic, UsesTheFirstChunksHandlesWithTheRunsOwnEnds)
{
    std::vector<Point> line;
    for (int i = 0; i < 150; ++i)
        line.push_back({ static_cast<double>(i), 0 });
    // The run's curve takes its handles from the curve fitted over line[0] to line[99] but its
    // ends from the whole run, line[0] and line[149]; on a straight line the handles are expected
    // to come through unchanged.
    auto first_chunk = fit_cubic_chunks(line, 10.0).front();
    auto curve = fit_run_cubic(line);
    EXPECT_EQ(curve.start, line.front());
    EXPECT_EQ(curve.end, line.back());
    EXPECT_EQ(curve.control1, first_chunk.control1);
    EXPECT_EQ(curve.control2, first_chunk.control2);
}

TEST(CorrectSShape, MovesBothHandlesOfAnSShapedSegmentTogether)
{
    struct ShapeCase {
        char const* name;
        CubicCurve curve;
        CubicCurve expected;
    };
    // In the first case, the start handle line runs along y = x and the end handle line along (30
    // − 10t, 30t); they cross at t = 0.75, which is (22.5, 22.5). Halving the first handle (1e-3,
    // 1e-5) gives the coincident case's (0.5e-3, 0.5e-5).
    ShapeCase const cases[] = {
        // c1 lies below the chord while c2 turns away the other way from the first handle.
        { "handles on crossing lines meet where the lines cross", { { 0, 0 }, { 10, 10 }, { 20, 30 }, { 30, 0 } },
            { { 0, 0 }, { 22.5, 22.5 }, { 22.5, 22.5 }, { 30, 0 } } },
        { "arch is left alone", { { 0, 0 }, { 10, 10 }, { 20, 10 }, { 30, 0 } }, { { 0, 0 }, { 10, 10 }, { 20, 10 }, { 30, 0 } } },
        // Tiny handles: every cross product is below the tolerance, so the lines count as one.
        { "coincident handle lines meet halfway to the first handle", { { 0, 0 }, { 1e-3, 1e-5 }, { 2e-3, 3e-5 }, { 3e-3, 0 } },
            { { 0, 0 }, { 0.5e-3, 0.5e-5 }, { 0.5e-3, 0.5e-5 }, { 3e-3, 0 } } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        CubicCurve curve = test.curve;
        correct_s_shape(curve);
        expect_near(curve.control1, test.expected.control1, 1e-12);
        expect_near(curve.control2, test.expected.control2, 1e-12);
    }
}

TEST(FitRunCubic, CorrectsAFittedSShape)
{
    // Thirty samples of the S-shaped curve corrected above; after fitting and correction, both
    // handles must land on one point.
    auto points = sample_cubic({ { 0, 0 }, { 10, 10 }, { 20, 30 }, { 30, 0 } }, 30);
    auto curve = fit_run_cubic(points);
    EXPECT_EQ(curve.control1, curve.control2);
    // The handles meet where the start tangent line crosses the end tangent line.
    Point d1 = points[1] - points[0];
    Point d2 = points[28] - points[29];
    // Solves start + d1·s = end + d2·r by Cramer's rule: s is the cross product of (end − start)
    // with d2 over the cross product of d1 with d2, so the handles are expected where the first
    // and last sample pairs' tangent lines cross.
    double s = ((points[29].x - points[0].x) * d2.y - (points[29].y - points[0].y) * d2.x) / (d1.x * d2.y - d1.y * d2.x);
    expect_near(curve.control1, points[0] + d1 * s, 1e-6);
}

}
}
