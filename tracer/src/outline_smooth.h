#pragma once

#include "geometry.h"

#include <vector>

namespace vd::tracer {

/** One flag per distinct point of a polygon, true where the point is a corner. */
using CornerFlags = std::vector<bool>;

/** Flags the points whose turn is at least the threshold (radians); zero-length edges give no corner. */
CornerFlags mark_corner_points(IntPolygon const& polygon, double threshold);

/** The answer of one subdivision pass. */
struct SubdividedOutline {
    RealPolygon polygon;
    CornerFlags corners;
    bool done = true;
};

/** Inserts an outward-bulging midpoint into every long edge that is not between two corners. */
SubdividedOutline subdivide_pass(RealPolygon const& polygon, CornerFlags const& corners, double outset_ratio, double segment_length);

/** Smooths the simplified polygon by up to max_iterations subdivision passes, keeping its corners. */
RealPolygon smooth_outline(IntPolygon const& polygon, double corner_threshold, double outset_ratio, double segment_length, int max_iterations);

}
