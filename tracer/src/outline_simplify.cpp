/*
 * Reduces a pixel outline in two steps. drop_stair_steps removes the unit-step points that lie on
 * a straight line or turn against the walk direction. simplify_by_penalty then keeps only the
 * points needed so that every dropped point stays close to the chord between kept points. Both
 * functions keep the first and last points and return very short inputs unchanged.
 */
#include "outline_simplify.h"

#include <cmath>
#include <cstdlib>

namespace vd::tracer {

namespace {

std::int64_t taxicab_length(IntPoint a, IntPoint b)
{
    // A result of 1 marks two points that are a single pixel step apart.
    return std::llabs(static_cast<std::int64_t>(b.x) - a.x) + std::llabs(static_cast<std::int64_t>(b.y) - a.y);
}

double distance(IntPoint a, IntPoint b) { return length(to_real(b) - to_real(a)); }

// r × d² / 4 for the distance d of the point from the chord, by Heron's formula; not a number
// for a chord of zero length.
double chord_penalty(IntPoint anchor, IntPoint point, IntPoint end, double chord)
{
    double s1 = distance(anchor, point);
    double s2 = distance(point, end);
    double s = (s1 + s2 + chord) * 0.5;
    double area = std::sqrt((s - s1) * (s - s2) * (s - chord) * s);
    // The triangle's area is chord × d / 2, so area² / chord gives chord × d² / 4. For (0, 0), (1,
    // 1), (3, 0), d is 1 and the chord is 3, so the penalty is 0.75.
    return area * area / chord;
}

}

IntPolygon drop_stair_steps(IntPolygon const& polygon, WalkDirection direction)
{
    if (polygon.size() < 3)
        return polygon;
    IntPolygon result;
    result.push_back(polygon.front());
    for (std::size_t k = 1; k + 1 < polygon.size(); ++k) {
        IntPoint before = polygon[k - 1];
        IntPoint point = polygon[k];
        IntPoint after = polygon[k + 1];
        // A point with no unit-length edge on either side is not part of a stair, so it is kept as
        // it is.
        if (taxicab_length(before, point) != 1 && taxicab_length(point, after) != 1) {
            result.push_back(point);
            continue;
        }
        // Cross product of before→point and before→after: zero means the three points are
        // collinear, and its sign tells which way the walk turns at point.
        std::int64_t cross = (static_cast<std::int64_t>(point.x) - before.x) * (static_cast<std::int64_t>(after.y) - before.y)
            - (static_cast<std::int64_t>(point.y) - before.y) * (static_cast<std::int64_t>(after.x) - before.x);
        bool against_walk = direction == WalkDirection::clockwise ? cross < 0 : cross > 0;
        // In the clockwise staircase (1, 0)→(1, 1)→(2, 1), the cross product is −1, so (1, 1) is
        // dropped, while (1, 0) gives +1 and stays.
        if (cross == 0 || against_walk)
            continue;
        result.push_back(point);
    }
    result.push_back(polygon.back());
    return result;
}

IntPolygon simplify_by_penalty(IntPolygon const& polygon)
{
    if (polygon.size() < 2)
        return polygon;
    IntPolygon result;
    result.push_back(polygon.front());
    // anchor is the index of the last kept point, and each candidate chord runs from it to j.
    std::size_t anchor = 0;
    std::size_t last = polygon.size() - 1;
    for (std::size_t j = 1; j <= last; ++j) {
        // A chord to the very next point has no points between, so there is nothing to test.
        if (j == anchor + 1)
            continue;
        double chord = distance(polygon[anchor], polygon[j]);
        for (std::size_t k = anchor + 1; k < j; ++k) {
            // A penalty that is not a number fails this test and so counts as 0.
            if (chord_penalty(polygon[anchor], polygon[k], polygon[j], chord) >= 1.0) {
                // The chord that ended at j − 1 still covered every point, so j − 1 is kept and
                // becomes the new anchor. In the case (0, 0), (1, 0), (2, 0), (2, 2), the chord to
                // (2, 2) gives (2, 0) a penalty of 1.41, so (2, 0) is kept.
                result.push_back(polygon[j - 1]);
                anchor = j - 1;
                break;
            }
        }
    }
    // In a single-pixel loop, the last chord returns to (0, 0) and has zero length, so its
    // penalties are not numbers and only the two ends stay.
    result.push_back(polygon[last]);
    return result;
}

}
