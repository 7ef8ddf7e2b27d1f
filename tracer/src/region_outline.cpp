/*
 * Turns bit planes into traced paths. outline_part takes one plane through the boundary walk,
 * stair removal, penalty simplification, smoothing and cubic fitting. outline_with_holes uses the
 * plane as the outer part, and each background region that touches no plane edge as a hole part
 * walked the opposite way. It then moves every spline by its part's offset and the plane's offset.
 * trace_binary_raster labels the regions of a thresholded raster and outlines each region of at
 * least the minimum area, in black.
 */
#include "region_outline.h"

#include "boundary_walk.h"
#include "outline_simplify.h"
#include "outline_smooth.h"
#include "splice_points.h"

#include <limits>

namespace vd::tracer {

namespace {

// A plane to outline, and the position of its top-left within the outer plane; the outer part
// itself has a zero offset.
struct PlanePart {
    BitPlane plane;
    IntPoint offset;
};

// A kept spline has at least one whole segment after its start point.
constexpr std::size_t shortest_kept_spline = 4;

Result<Spline> outline_part(BitPlane const& plane, WalkDirection direction, OutlineSettings const& settings)
{
    // A walk error is returned as it is. The smoothed outline keeps its corners at
    // corner_threshold and is cut into cubics at splice_threshold.
    auto walked = trace_region_outline(plane, direction);
    if (!walked)
        return walked.error();
    auto simplified = simplify_by_penalty(drop_stair_steps(*walked, direction));
    auto smoothed = smooth_outline(simplified, settings.corner_threshold, settings.outset_ratio, settings.length_threshold, settings.max_iterations);
    return outline_to_cubics(smoothed, settings.splice_threshold);
}

}

// outset_ratio is not read from the config, so it keeps its default of 8.
OutlineSettings OutlineSettings::from(TracerConfig const& config)
{
    OutlineSettings settings;
    settings.corner_threshold = config.corner_threshold;
    settings.length_threshold = config.length_threshold;
    settings.max_iterations = config.max_iterations;
    settings.splice_threshold = config.splice_threshold;
    return settings;
}

std::uint64_t minimum_region_area(std::uint64_t filter_speckle)
{
    // From 2^32 upward the square no longer fits in 64 bits, so the largest value is returned.
    // Zero is checked first, so there is no division by it.
    if (filter_speckle != 0 && filter_speckle > std::numeric_limits<std::uint64_t>::max() / filter_speckle)
        return std::numeric_limits<std::uint64_t>::max();
    return filter_speckle * filter_speckle;
}

Result<TracedPath> outline_with_holes(BitPlane const& plane, IntPoint offset, OutlineSettings const& settings)
{
    std::vector<PlanePart> parts;
    parts.push_back({ plane, {} });
    // The regions of the inverted plane are its background areas, and each one is a candidate
    // hole.
    auto negative = label_plane_regions(plane.inverted());
    if (!negative)
        return negative.error();
    auto const width = static_cast<std::int32_t>(plane.width());
    auto const height = static_cast<std::int32_t>(plane.height());
    for (std::size_t i = 0; i < negative->regions.size(); ++i) {
        BoundingBox const& box = negative->regions[i].box;
        // Background that reaches an edge of the plane lies outside the shape.
        if (box.left <= 0 || box.top <= 0 || box.right >= width || box.bottom >= height)
            continue;
        // The hole region's bits go into the outer part's copy of the plane. The hole is then
        // added as its own part, placed at its box's top-left.
        negative->set_region_bits(i, parts.front().plane);
        parts.push_back({ negative->region_plane(i), { box.left, box.top } });
    }

    TracedPath path;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto direction = i == 0 ? WalkDirection::clockwise : WalkDirection::anticlockwise;
        auto spline = outline_part(parts[i].plane, direction, settings);
        if (!spline)
            return spline.error();
        // A spline with fewer than 4 points has no whole cubic and is skipped, so a single pixel
        // yields no sub-path.
        if (spline->size() < shortest_kept_spline)
            continue;
        Point part_offset = to_real(parts[i].offset);
        Point plane_offset = to_real(offset);
        // Each point moves first into the plane's frame and then into the frame of the offset.
        for (auto& point : *spline)
            point = (point + part_offset) + plane_offset;
        path.sub_paths.push_back(std::move(*spline));
    }
    return path;
}

Result<TracedPath> binary_cluster_path(BinaryCluster const& cluster, OutlineSettings const& settings)
{
    // The cluster's plane is placed at the top-left of its bounding box.
    return outline_with_holes(cluster_plane(cluster), { cluster.box.left, cluster.box.top }, settings);
}

Result<std::vector<ColouredPath>> trace_binary_raster(RgbaRaster const& raster, std::uint64_t minimum_area, OutlineSettings const& settings)
{
    auto regions = label_plane_regions(red_threshold_plane(raster));
    if (!regions)
        return regions.error();
    std::vector<ColouredPath> result;
    for (std::size_t i = 0; i < regions->regions.size(); ++i) {
        auto const& region = regions->regions[i];
        // Regions smaller than minimum_area are skipped, and a minimum of zero keeps every region.
        if (region.area < minimum_area)
            continue;
        auto path = outline_with_holes(regions->region_plane(i), { region.box.left, region.box.top }, settings);
        if (!path)
            return path.error();
        // Every path is coloured opaque black, whatever the colours of the raster.
        result.push_back({ std::move(*path), Rgba { 0, 0, 0, 255 } });
    }
    return result;
}

}
