#pragma once

#include "geometry.h"

#include <optional>
#include <vector>

namespace vd::tracer {

/** A cubic Bézier segment. */
struct CubicCurve {
    Point start;
    Point control1;
    Point control2;
    Point end;

    friend bool operator==(CubicCurve const&, CubicCurve const&) = default;
};

/** Largest distance in pixels a fitted curve may keep from its points. */
inline constexpr double maximum_fit_error = 10.0;
/** Points fitted together at most. */
inline constexpr std::size_t fit_chunk_size = 100;

/** One cubic from the first to the last of at least 2 points, with the S-shape correction;
    its control points come from the first curve of the chunked fit. */
CubicCurve fit_run_cubic(std::vector<Point> const& points);

/** Moves both control points of a segment whose control polygon crosses its chord to where its
    handle lines meet, or halfway to the first handle when the lines coincide. */
void correct_s_shape(CubicCurve& curve);

/** Least-squares cubics through the points in chunks of 100; empty for fewer than 2 points. */
std::vector<CubicCurve> fit_cubic_chunks(std::vector<Point> const& points, double maximum_error);

/** Fits the points (at least 2) between the tangents, splitting at the worst point until each
    curve is within the error; a piece that cannot be fitted gives a finite, straight stand-in. */
std::vector<CubicCurve> fit_cubic_piece(std::vector<Point> const& points, Point start_tangent, Point end_tangent, double maximum_error);

}
