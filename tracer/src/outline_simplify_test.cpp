/*
 * Table-driven tests of drop_stair_steps and simplify_by_penalty. Each case pairs an input outline
 * with the exact points expected back, and the stair cases also give the walk direction. Every
 * case runs in one shared loop, under a trace that names the case.
 */
#include "outline_simplify.h"

#include <gtest/gtest.h>

namespace vd::tracer {
namespace {

// One named case of simplify_by_penalty: the outline passed in and the exact points that must come
// back.
struct SimplifyCase {
    char const* name;
    IntPolygon input;
    IntPolygon expected;
};

TEST(DropStairSteps, CutsTheInnerCornersOfUnitStairs)
{
    struct StairCase {
        char const* name;
        IntPolygon input;
        WalkDirection direction;
        IntPolygon expected;
    };
    // The second staircase is the first walked in reverse, with the direction flipped too, so both
    // drop (1, 1) and (2, 2). On the straight unit run, (1, 0) has a cross product of 0 and is
    // dropped.
    StairCase const cases[] = {
        { "staircase walked clockwise becomes a diagonal", { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 2, 1 }, { 2, 2 }, { 3, 2 }, { 3, 3 }, { 0, 3 }, { 0, 0 } },
            WalkDirection::clockwise, { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 2 }, { 3, 3 }, { 0, 3 }, { 0, 0 } } },
        { "staircase walked anticlockwise keeps the other corners", { { 0, 0 }, { 0, 3 }, { 3, 3 }, { 3, 2 }, { 2, 2 }, { 2, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } },
            WalkDirection::anticlockwise, { { 0, 0 }, { 0, 3 }, { 3, 3 }, { 3, 2 }, { 2, 1 }, { 1, 0 }, { 0, 0 } } },
        { "single pixel keeps every point", { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 0 } }, WalkDirection::clockwise,
            { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 0 } } },
        { "long edges on both sides are kept", { { 0, 0 }, { 5, 0 }, { 5, 5 }, { 0, 5 }, { 0, 0 } }, WalkDirection::anticlockwise,
            { { 0, 0 }, { 5, 0 }, { 5, 5 }, { 0, 5 }, { 0, 0 } } },
        { "a point on a straight unit run is dropped", { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 2, 2 }, { 0, 2 }, { 0, 0 } }, WalkDirection::clockwise,
            { { 0, 0 }, { 2, 0 }, { 2, 2 }, { 0, 2 }, { 0, 0 } } },
    };
    for (auto const& test : cases) {
        // The case name is attached to any failure, because all cases share one loop.
        SCOPED_TRACE(test.name);
        EXPECT_EQ(drop_stair_steps(test.input, test.direction), test.expected);
    }
}

TEST(SimplifyByPenalty, KeepsOnlyThePointsThatStrayFromTheChord)
{
    // With a chord of 10 and the same 1-pixel bump, the penalty is 10 × 1 / 4 = 2.5, so (5, 1) is
    // kept. In the 2 × 2 square, the chord (0, 0)–(2, 2) gives (2, 0) a penalty of 1.41, so every
    // corner stays.
    SimplifyCase const cases[] = {
        { "single pixel collapses to its start", { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 0 } }, { { 0, 0 }, { 0, 0 } } },
        { "2 × 2 square keeps its five points", { { 0, 0 }, { 2, 0 }, { 2, 2 }, { 0, 2 }, { 0, 0 } }, { { 0, 0 }, { 2, 0 }, { 2, 2 }, { 0, 2 }, { 0, 0 } } },
        { "a point on the chord is dropped", { { 0, 0 }, { 2, 0 }, { 4, 0 }, { 4, 4 }, { 0, 4 }, { 0, 0 } }, { { 0, 0 }, { 4, 0 }, { 4, 4 }, { 0, 4 }, { 0, 0 } } },
        { "the anchor is the point before the chord strays", { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 2, 2 } }, { { 0, 0 }, { 2, 0 }, { 2, 2 } } },
        // A penalty of r × d² / 4 below 1: a 1-pixel bump on a 3-long chord stays under it.
        { "small deviation on a short chord is smoothed away", { { 0, 0 }, { 1, 1 }, { 3, 0 } }, { { 0, 0 }, { 3, 0 } } },
        { "same deviation on a long chord is kept", { { 0, 0 }, { 5, 1 }, { 10, 0 } }, { { 0, 0 }, { 5, 1 }, { 10, 0 } } },
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(simplify_by_penalty(test.input), test.expected);
    }
}

}
}
