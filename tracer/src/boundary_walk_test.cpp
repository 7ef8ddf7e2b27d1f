/*
 * Checks trace_region_outline on small planes built from text rows: the turning vertices it
 * answers in each walk direction, its limit failure with the stuck text, an empty result for an
 * empty plane, and that a long boundary stays within a step limit that grows with the set pixels.
 * The table-driven tests run each case under SCOPED_TRACE so a failure names its case.
 */
#include "boundary_walk.h"
#include "test_fixtures.h"

#include <gtest/gtest.h>

namespace vd::tracer {
namespace {

using testing::plane_from_rows;

// The expected polygon begins at the top-left vertex of the first set pixel in row order and
// closes by repeating it.
struct WalkCase {
    char const* name;
    std::vector<std::string> rows;
    WalkDirection direction;
    IntPolygon expected;
};

TEST(BoundaryWalk, ReportsTheTurningVerticesOfTheBoundaryAroundTheFirstSetPixel)
{
    // A vertex is pushed only where the heading changes, so the row of three gives (3, 0) but
    // neither (1, 0) nor (2, 0).
    WalkCase const cases[] = {
        { "single pixel clockwise", { "#" }, WalkDirection::clockwise, { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 0 } } },
        { "single pixel anticlockwise", { "#" }, WalkDirection::anticlockwise, { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } } },
        { "pixel away from the origin", { "...", ".#." }, WalkDirection::clockwise, { { 1, 1 }, { 2, 1 }, { 2, 2 }, { 1, 2 }, { 1, 1 } } },
        { "straight runs report no vertex", { "###" }, WalkDirection::clockwise, { { 0, 0 }, { 3, 0 }, { 3, 1 }, { 0, 1 }, { 0, 0 } } },
        { "L shape", { "#.", "##" }, WalkDirection::clockwise, { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 2, 1 }, { 2, 2 }, { 0, 2 }, { 0, 0 } } },
        { "L shape anticlockwise", { "#.", "##" }, WalkDirection::anticlockwise,
            { { 0, 0 }, { 0, 2 }, { 2, 2 }, { 2, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } } },
        { "a hole is not walked", { "###", "#.#", "###" }, WalkDirection::clockwise, { { 0, 0 }, { 3, 0 }, { 3, 3 }, { 0, 3 }, { 0, 0 } } },
        // The fixed direction order crosses a diagonal contact instead of going round it, and the
        // walk ends where it first turns at the start again.
        { "diagonal contact", { "#.", ".#" }, WalkDirection::clockwise,
            { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 2, 1 }, { 2, 2 }, { 1, 2 }, { 1, 0 }, { 0, 0 } } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto walked = trace_region_outline(plane_from_rows(test.rows), test.direction);
        ASSERT_TRUE(walked.ok());
        EXPECT_EQ(*walked, test.expected);
    }
}

TEST(BoundaryWalk, FailsWithTheStuckTextWhenItGoesRoundInCircles)
{
    struct StuckCase {
        char const* name;
        std::vector<std::string> rows;
        WalkDirection direction;
    };
    // Whether the walk finds no edge to take or passes its step count, it ends in limit_error with
    // the stuck text, so both kind and wording are checked.
    StuckCase const cases[] = {
        { "two pixels touching at a corner", { ".#.", "#.." }, WalkDirection::anticlockwise },
        { "4-connected region around a diagonal gap", { "###.", "#.##", "##.#" }, WalkDirection::clockwise },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        auto walked = trace_region_outline(plane_from_rows(test.rows), test.direction);
        ASSERT_FALSE(walked.ok());
        EXPECT_EQ(walked.error().kind, TraceFailure::limit);
        EXPECT_EQ(walked.error().text, "STUCK: shape should be broken down first without diagonally connected component");
    }
}

TEST(BoundaryWalk, AnEmptyPlaneGivesNoPolygon)
{
    // A 3 × 3 plane starts with every bit clear, so no start pixel is found and no walk is made.
    auto walked = trace_region_outline(BitPlane(3, 3), WalkDirection::clockwise);
    ASSERT_TRUE(walked.ok());
    EXPECT_TRUE(walked->empty());
}

TEST(BoundaryWalk, ALongBoundaryWithinFourStepsPerPixelIsNotStuck)
{
    // A comb whose boundary runs past a million unit steps: the step limit grows with the pixels.
    std::uint32_t const width = 2001;
    // The comb has 2001 + 1001 × 519 = 521,520 set pixels and a boundary of 1,043,042 unit steps,
    // past the 1,000,000 floor but within 4 × 521,520 + 8 = 2,086,088.
    std::uint32_t const height = 520;
    BitPlane plane(width, height);
    for (std::uint32_t x = 0; x < width; ++x)
        plane.set(x, 0);
    for (std::uint32_t x = 0; x < width; x += 2) {
        for (std::uint32_t y = 1; y < height; ++y)
            plane.set(x, y);
    }
    auto walked = trace_region_outline(plane, WalkDirection::clockwise);
    ASSERT_TRUE(walked.ok()) << walked.error().text;
    EXPECT_EQ(walked->front(), walked->back());
    // Each of the 1001 teeth has two bottom corners, each of the 1000 gaps two top corners, and
    // there are two outer top corners: 4004 vertices plus the closing repeat.
    EXPECT_EQ(walked->size(), 4 * 1001u + 1);
}

}
}
