#pragma once

#include "bit_plane.h"

#include <tracer/raster.h>
#include <tracer/result.h>

#include <vector>

namespace vd::tracer {

/** A 4-connected set of set bits, its points in the order they joined. */
struct BinaryCluster {
    /** A pixel position of the raster. */
    struct Pixel {
        std::int32_t x = 0;
        std::int32_t y = 0;
        friend bool operator==(Pixel, Pixel) = default;
    };

    std::vector<Pixel> points;
    BoundingBox box;

    /** Number of points. */
    std::size_t area() const { return points.size(); }
};

/** Sets the bit of every pixel whose red channel is below 128. */
BitPlane red_threshold_plane(RgbaRaster const& raster);

/** The 4-connected regions of set bits, in the order their surviving labels were first given out;
    fails with "overflow" when the 32-bit labels run out. */
Result<std::vector<BinaryCluster>> label_binary_regions(BitPlane const& plane);

/** Number of set bits that touch a clear bit or the plane's edge. */
std::uint64_t boundary_pixel_count(BitPlane const& plane);

/** A plane of the cluster's box holding its points. */
BitPlane cluster_plane(BinaryCluster const& cluster);

}
