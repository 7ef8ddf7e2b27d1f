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

/** A run of set bits in one row of a plane: columns begin to end − 1 of row y. */
struct PlaneRun {
    std::uint32_t y = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

/** The 4-connected regions of a plane as runs of set bits. */
struct PlaneRegions {
    struct Region {
        BoundingBox box;
        /** Number of set bits. */
        std::uint64_t area = 0;
        /** The region's runs are runs[first_run] to runs[first_run + run_count − 1]. */
        std::size_t first_run = 0;
        std::size_t run_count = 0;
    };

    /** In the order label_binary_regions gives them. */
    std::vector<Region> regions;
    /** Every region's runs together, rows ascending and left to right. */
    std::vector<PlaneRun> runs;

    /** A plane of the region's box holding its bits. */
    BitPlane region_plane(std::size_t index) const;
    /** Sets the region's bits in a plane of the labelled plane's size, moved by (−dx, −dy). */
    void set_region_bits(std::size_t index, BitPlane& plane, std::int32_t dx = 0, std::int32_t dy = 0) const;
};

/** Sets the bit of every pixel whose red channel is below 128. */
BitPlane red_threshold_plane(RgbaRaster const& raster);

/** The 4-connected regions of set bits, in the order their surviving labels were first given out;
    fails with "overflow" when the 32-bit labels run out. */
Result<std::vector<BinaryCluster>> label_binary_regions(BitPlane const& plane);

/** The regions label_binary_regions finds, in the same order, with the same bits and boxes,
    found run by run instead of pixel by pixel: the labels, their merges and their reuse follow
    that labelling step for step (a merge happens only where a run meets a run of the row above
    it), so only the order of the points within a region is not kept. Fails like it. */
Result<PlaneRegions> label_plane_regions(BitPlane const& plane);

/** Number of set bits that touch a clear bit or the plane's edge. */
std::uint64_t boundary_pixel_count(BitPlane const& plane);

/** A plane of the cluster's box holding its points. */
BitPlane cluster_plane(BinaryCluster const& cluster);

}
