// Traces arbitrary small rasters in both modes. Any input must give well-formed closed splines
// inside a bounded area, or one of the tracer's listed errors.
//
// Input layout, chosen so that seeds can be written as text:
//   byte 0, 1   width and height, each value % 65
//   byte 2      mode: odd is colour, even is two-level
//   byte 3..6   filter speckle (% 16), colour precision (1 + % 8), layer difference (1 + % 255),
//               corner threshold in degrees (% 181)
//   byte 7      palette size, 1 + % 16
//   then        four bytes per palette colour, R G B A, each channel (byte & 15) × 17
//   then        one byte per pixel, row-major, the palette index % size; newlines are skipped so
//               that seeds can hold one row per line; missing pixels take colour 0.

#include <tracer/trace_raster.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace vd::tracer;

constexpr std::size_t header_size = 8;

bool is_listed_error(TraceError const& error, ColourMode mode)
{
    if (error.kind == TraceFailure::no_key_colour)
        return mode == ColourMode::colour && error.text == no_key_colour_text;
    return error.text == stuck_walk_text || error.text == label_overflow_text;
}

// Smoothing rounds a region out by at most an eighth of its size and cubic control points
// overshoot further; anything beyond this margin is a runaway value.
bool is_well_formed(Spline const& spline, RgbaRaster const& raster)
{
    if (spline.size() < 4 || (spline.size() - 1) % 3 != 0)
        return false;
    double slack = 2 + std::max(raster.width, raster.height) / 4.0;
    for (Point point : spline) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            return false;
        if (point.x < -slack || point.y < -slack || point.x > raster.width + slack || point.y > raster.height + slack)
            return false;
    }
    // Only the single straight segment of a two-point outline is left open.
    return spline.size() == 4 || spline.front() == spline.back();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < header_size)
        return 0;
    RgbaRaster raster;
    raster.width = data[0] % 65;
    raster.height = data[1] % 65;
    TracerConfig config;
    config.colour_mode = data[2] % 2 == 1 ? ColourMode::colour : ColourMode::binary;
    config.filter_speckle = data[3] % 16;
    config.color_precision = 1 + data[4] % 8;
    config.layer_difference = 1 + data[5] % 255;
    config.corner_threshold = degrees_to_radians(data[6] % 181);
    std::size_t palette_size = 1 + data[7] % 16;

    std::size_t offset = header_size;
    std::vector<Rgba> palette(palette_size);
    for (auto& color : palette) {
        std::uint8_t channels[4] = {};
        for (auto& channel : channels)
            channel = offset < size ? static_cast<std::uint8_t>((data[offset++] & 15) * 17) : 0;
        color = { channels[0], channels[1], channels[2], channels[3] };
    }
    raster.pixels.assign(static_cast<std::size_t>(raster.width) * raster.height, palette[0]);
    for (std::size_t i = 0; i < raster.pixels.size() && offset < size; ++offset) {
        if (data[offset] == '\n')
            continue;
        raster.pixels[i++] = palette[data[offset] % palette_size];
    }

    auto traced = trace_raster(raster, config);
    if (!traced.ok()) {
        if (!is_listed_error(traced.error(), config.colour_mode))
            std::abort();
        return 0;
    }
    for (auto const& shape : *traced) {
        for (auto const& spline : shape.path.sub_paths) {
            if (!is_well_formed(spline, raster))
                std::abort();
        }
    }
    return 0;
}
