#pragma once

// Points and the turning angle shared by the outline stages and the splice points.

#include <tracer/trace_raster.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace vd::tracer {

/** A vertex of the pixel grid. */
struct IntPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(IntPoint, IntPoint) = default;
};

/** A polygon on the pixel grid, closed by repeating its first point at the end. */
using IntPolygon = std::vector<IntPoint>;
/** A real polygon, closed by repeating its first point at the end. */
using RealPolygon = std::vector<Point>;

/** 2π as the tracer writes it. */
inline constexpr double two_pi = 6.283185307179586;

/** Componentwise sum. */
inline Point operator+(Point a, Point b) { return { a.x + b.x, a.y + b.y }; }
/** Componentwise difference. */
inline Point operator-(Point a, Point b) { return { a.x - b.x, a.y - b.y }; }
/** Scaled vector. */
inline Point operator*(Point a, double s) { return { a.x * s, a.y * s }; }
/** Vector divided by a scalar. */
inline Point operator/(Point a, double s) { return { a.x / s, a.y / s }; }
/** Dot product. */
inline double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
/** Euclidean length. */
inline double length(Point a) { return std::sqrt(a.x * a.x + a.y * a.y); }
/** The grid vertex as a real point. */
inline Point to_real(IntPoint p) { return { static_cast<double>(p.x), static_cast<double>(p.y) }; }

/** Direction of a vector in (−π, π], y down; not a number for the zero vector. */
inline double direction_angle(Point d)
{
    double angle = std::acos(d.x / length(d));
    return d.y < 0 ? -angle : angle;
}

/** Turn from direction u to direction v in (−π, π]; not a number when either is the zero vector. */
inline double turn_angle(Point u, Point v)
{
    double from = direction_angle(u);
    double to = direction_angle(v);
    double turn = to < from ? to + two_pi - from : to - from;
    return turn > pi ? turn - two_pi : turn;
}

/** Number of distinct points of a polygon closed by repetition. */
template<typename Polygon>
std::size_t distinct_count(Polygon const& polygon) { return polygon.empty() ? 0 : polygon.size() - 1; }

}
