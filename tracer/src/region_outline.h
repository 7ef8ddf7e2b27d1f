#pragma once

#include "binary_regions.h"
#include "geometry.h"

#include <tracer/trace_raster.h>

namespace vd::tracer {

/** The settings every part's outline is traced with. */
struct OutlineSettings {
    double corner_threshold = degrees_to_radians(60);
    double length_threshold = 4.0;
    int max_iterations = 10;
    double splice_threshold = degrees_to_radians(45);
    double outset_ratio = 8.0;

    /** The outline settings of a trace. */
    static OutlineSettings from(TracerConfig const& config);
};

/** Outlines the plane's filled outer shape and then each enclosed hole, moved by the offset. */
Result<TracedPath> outline_with_holes(BitPlane const& plane, IntPoint offset, OutlineSettings const& settings);

/** Outlines one cluster at its place in the raster. */
Result<TracedPath> binary_cluster_path(BinaryCluster const& cluster, OutlineSettings const& settings);

/** Traces the black regions of the two-level raster, each at least the minimum area, in black. */
Result<std::vector<ColouredPath>> trace_binary_raster(RgbaRaster const& raster, std::uint64_t minimum_area, OutlineSettings const& settings);

/** The square of the filter speckle, saturating rather than wrapping. */
std::uint64_t minimum_region_area(std::uint64_t filter_speckle);

}
