#pragma once

#include "bit_plane.h"
#include "geometry.h"

#include <tracer/result.h>

namespace vd::tracer {

/** Which way a boundary is walked: clockwise for an outer shape, anticlockwise for a hole. */
enum class WalkDirection {
    clockwise,
    anticlockwise,
};

/** Walks the pixel boundary around the plane's first set pixel and answers its turning vertices,
    closed by repetition; an empty plane gives an empty polygon; fails after too many steps. */
Result<IntPolygon> trace_region_outline(BitPlane const& plane, WalkDirection direction);

}
