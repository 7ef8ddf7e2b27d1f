/*
 * Smooths a simplified integer outline while keeping its sharp corners. mark_corner_points flags,
 * once, the points whose turn reaches the threshold. smooth_outline then repeats subdivide_pass,
 * which inserts an outward-pushed point into each long edge that does not lie between two corners,
 * and carries the corner flags along with the points. The passes stop when a pass reports that no
 * new piece is still too long, or after max_iterations passes. Neighbours are read cyclically over
 * the distinct points.
 */
#include "outline_smooth.h"

#include <cmath>
#include <limits>

namespace vd::tracer {

CornerFlags mark_corner_points(IntPolygon const& polygon, double threshold)
{
    std::size_t count = distinct_count(polygon);
    CornerFlags corners(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        Point point = to_real(polygon[i]);
        // Adding count before subtracting 1 avoids unsigned wrap at i = 0, so point 0 turns from
        // the last distinct point.
        Point before = to_real(polygon[(i + count - 1) % count]);
        Point after = to_real(polygon[(i + 1) % count]);
        // A turn that is not a number fails the test, so degenerate points are never corners.
        corners[i] = std::abs(turn_angle(point - before, after - point)) >= threshold;
    }
    return corners;
}

SubdividedOutline subdivide_pass(RealPolygon const& polygon, CornerFlags const& corners, double outset_ratio, double segment_length)
{
    SubdividedOutline result;
    std::size_t count = distinct_count(polygon);
    // Indices beyond the flag list count as no corner.
    auto is_corner = [&](std::size_t index) { return index < corners.size() && corners[index]; };
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t next = (i + 1) % count;
        Point point = polygon[i];
        Point end = polygon[next];
        result.polygon.push_back(point);
        result.corners.push_back(is_corner(i));

        Point before = polygon[(i + count - 1) % count];
        Point after = polygon[(next + 1) % count];
        double edge = length(end - point);
        // Lengths and ratios that are not numbers count as long and short respectively.
        bool long_edge = !(edge <= segment_length);
        // An edge is split only if no neighbour is twice its length or more. A 4.5 edge between
        // 20-long edges (ratio 4.4) stays as it is.
        bool shorter_neighbours = !(length(point - before) / edge >= 2.0) && !(length(after - end) / edge >= 2.0);
        if (!long_edge || !shorter_neighbours || (is_corner(i) && is_corner(next)))
            continue;

        // At a corner end, the corner itself takes the place of the point beyond it.
        Point outer_start = is_corner(i) ? point : before;
        Point outer_end = is_corner(next) ? end : after;
        Point middle = (point + end) / 2.0;
        // outward runs from the middle of the outer points to the edge's midpoint. For the
        // 10-square, edge (0, 0)–(10, 0) gives (5, 0) − (5, 10) = (0, −10), and dividing by 8
        // moves the midpoint to (5, −1.25).
        Point outward = middle - (outer_start + outer_end) / 2.0;
        double outward_length = length(outward);
        Point inserted = middle;
        // An offset below machine epsilon, or a zero outward vector, leaves the new point on the
        // midpoint.
        if (outward_length / outset_ratio >= std::numeric_limits<double>::epsilon() && outward_length != 0)
            inserted = middle + outward / outset_ratio;
        result.polygon.push_back(inserted);
        result.corners.push_back(false);
        // If either new half is still longer than segment_length, a further pass may split it, so
        // done is cleared.
        if (length(point - inserted) > segment_length || length(end - inserted) > segment_length)
            result.done = false;
    }
    if (!result.polygon.empty())
        result.polygon.push_back(result.polygon.front());
    return result;
}

RealPolygon smooth_outline(IntPolygon const& polygon, double corner_threshold, double outset_ratio, double segment_length, int max_iterations)
{
    SubdividedOutline outline;
    // Flags come from the integer outline once. Later passes only copy them, and every new point
    // is flagged as no corner.
    outline.corners = mark_corner_points(polygon, corner_threshold);
    for (IntPoint point : polygon)
        outline.polygon.push_back(to_real(point));
    for (int pass = 0; pass < max_iterations; ++pass) {
        outline = subdivide_pass(outline.polygon, outline.corners, outset_ratio, segment_length);
        if (outline.done)
            break;
    }
    // After the last allowed pass, the outline is returned even if done is still false.
    return std::move(outline.polygon);
}

}
