#pragma once

#include "boundary_walk.h"
#include "geometry.h"

namespace vd::tracer {

/** Cuts the inner corners of one-pixel stairs into diagonals; the first and last points stay. */
IntPolygon drop_stair_steps(IntPolygon const& polygon, WalkDirection direction);

/** Keeps only the points needed to stay within a penalty of 1 of every chord; ends stay. */
IntPolygon simplify_by_penalty(IntPolygon const& polygon);

}
