#include "colour_clustering.h"
#include "keying.h"
#include "region_outline.h"

#include <tracer/trace_raster.h>

#include <limits>
#include <optional>

namespace vd::tracer {

namespace {

constexpr char const* mismatched_raster_text = "raster pixels do not match its size";
constexpr char const* oversized_raster_text = "raster has too many pixels to trace";
// Vertex coordinates run from 0 to the width and height and are signed 32-bit.
constexpr std::uint32_t largest_side = std::numeric_limits<std::int32_t>::max() - 1;

}

Result<std::vector<ColouredPath>> trace_raster(RgbaRaster const& raster, TracerConfig const& config)
{
    std::uint64_t const pixel_count = static_cast<std::uint64_t>(raster.width) * raster.height;
    // Pixels are indexed with 32 bits, one value kept for the end of a pixel list.
    if (pixel_count >= no_pixel || raster.width > largest_side || raster.height > largest_side)
        return limit_error(oversized_raster_text);
    if (raster.pixels.size() != pixel_count)
        return limit_error(mismatched_raster_text);

    auto const settings = OutlineSettings::from(config);
    if (config.colour_mode == ColourMode::binary)
        return trace_binary_raster(raster, minimum_region_area(config.filter_speckle), settings);

    // The raster is copied only to be keyed; the builder reads it in place.
    std::optional<RgbaRaster> keyed;
    Rgba key;
    if (needs_key_color(raster)) {
        auto picked = pick_key_color(raster, thread_random_bytes());
        if (!picked)
            return picked.error();
        key = *picked;
        keyed = raster;
        apply_key_color(*keyed, key);
    }
    RgbaRaster const& source = keyed ? *keyed : raster;
    auto builder = cluster_colours(source, ClusterSettings::from(config, source, key));
    return trace_colour_regions(std::move(builder), settings);
}

}
