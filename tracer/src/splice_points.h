#pragma once

#include "geometry.h"

#include <vector>

namespace vd::tracer {

/** One flag per distinct point, true where a new spline segment starts. */
using SpliceFlags = std::vector<bool>;

/** Flags where the outline changes between turning left and right, and where the turning gathered
    since the last splice point reaches the threshold (radians). */
SpliceFlags mark_splice_points(RealPolygon const& polygon, double threshold);

/** Cuts the closed outline at its splice points and fits one cubic per piece; an outline of one
    distinct point gives a single point. */
Spline outline_to_cubics(RealPolygon const& polygon, double splice_threshold);

}
