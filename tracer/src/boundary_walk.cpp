#include "boundary_walk.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vd::tracer {

namespace {

enum Direction { up, right, down, left };

constexpr std::array<IntPoint, 4> direction_steps { IntPoint { 0, -1 }, IntPoint { 1, 0 }, IntPoint { 0, 1 }, IntPoint { -1, 0 } };
constexpr std::array<Direction, 4> clockwise_order { up, right, down, left };
constexpr std::array<Direction, 4> anticlockwise_order { left, down, right, up };

// The two pixels an edge from vertex (x, y) separates; vertex (x, y) is pixel (x, y)'s top-left.
bool is_boundary_edge(BitPlane const& plane, IntPoint vertex, Direction direction)
{
    std::int64_t x = vertex.x;
    std::int64_t y = vertex.y;
    switch (direction) {
    case up:
        return plane.at(x - 1, y - 1) != plane.at(x, y - 1);
    case right:
        return plane.at(x, y - 1) != plane.at(x, y);
    case down:
        return plane.at(x - 1, y) != plane.at(x, y);
    case left:
        return plane.at(x - 1, y - 1) != plane.at(x - 1, y);
    }
    return false;
}

std::optional<IntPoint> first_set_pixel(BitPlane const& plane)
{
    for (std::uint32_t y = 0; y < plane.height(); ++y) {
        for (std::uint32_t x = 0; x < plane.width(); ++x) {
            if (plane.at(x, y))
                return IntPoint { static_cast<std::int32_t>(x), static_cast<std::int32_t>(y) };
        }
    }
    return std::nullopt;
}

}

Result<IntPolygon> trace_region_outline(BitPlane const& plane, WalkDirection direction)
{
    IntPolygon polygon;
    auto start = first_set_pixel(plane);
    if (!start)
        return polygon;

    // A closed boundary has at most four edges per set pixel, so a longer walk is going round in
    // circles at a diagonal contact; the floor keeps every walk that a fixed limit would allow.
    std::uint64_t const step_limit = std::max<std::uint64_t>(1'000'000, 4 * plane.count() + 8);
    auto const& order = direction == WalkDirection::clockwise ? clockwise_order : anticlockwise_order;

    IntPoint current = *start;
    IntPoint previous = current;
    IntPoint before_previous = current;
    std::optional<Direction> heading;
    std::uint64_t steps = 0;
    polygon.push_back(current);
    for (;;) {
        std::optional<Direction> chosen;
        IntPoint target;
        for (Direction candidate : order) {
            IntPoint step = direction_steps[candidate];
            target = { current.x + step.x, current.y + step.y };
            if (target == previous || target == before_previous)
                continue;
            if (is_boundary_edge(plane, current, candidate)) {
                chosen = candidate;
                break;
            }
        }
        // Every vertex reached along a boundary edge has another one; this only guards the loop.
        if (!chosen)
            return limit_error(stuck_walk_text);
        if (heading && *heading != *chosen) {
            if (steps > step_limit)
                return limit_error(stuck_walk_text);
            polygon.push_back(current);
            if (current == *start)
                return polygon;
        }
        before_previous = previous;
        previous = current;
        current = target;
        heading = chosen;
        ++steps;
    }
}

}
