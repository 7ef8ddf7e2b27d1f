#pragma once

// The trace command: image bytes in, coloured closed rings out, in the traced raster's pixels.

#include "common/json.h"
#include "common/result.h"
#include "lib/commands.h"
#include "outline/anchor_ring.h"
#include "trace/trace_options.h"

#include <cstdint>
#include <span>
#include <string>
#include <tracer/trace_raster.h>
#include <vector>

namespace vd::trace {

/** The longest side a traced raster may have; larger images are scaled to fit. */
inline constexpr std::uint32_t MAX_TRACE_SIDE = 2048;

/** "#RRGGBB" with upper-case hexadecimal digits; alpha is not written. */
std::string hex_colour_text(tracer::Rgba colour);

/** One spline sub-path as a ring of anchors rounded to thousandths, closed without a repeated end. */
Ring round_trace_points(tracer::Spline const& spline);

/** The tracer's paths as `TracedShape` values: rings of fewer than 3 anchors and empty shapes dropped. */
Json traced_shapes(std::vector<tracer::ColouredPath> const& paths);

/** The size a raster is traced at: its own, or scaled to fit 2048 × 2048 keeping proportions. */
std::pair<std::uint32_t, std::uint32_t> trace_size(std::uint32_t width, std::uint32_t height);

/** Resamples straight RGBA with a triangle filter, first vertically, then horizontally. */
tracer::RgbaRaster resize_triangle(tracer::RgbaRaster const& source, std::uint32_t width, std::uint32_t height);

/** Replaces every pixel by the opaque grey of it composited over white. */
void make_grey_over_white(tracer::RgbaRaster& raster);

/** Decodes an image and scales and prepares it for tracing in `mode`; answers the raster or the decoder's text. */
Result<tracer::RgbaRaster> traced_raster(std::span<std::uint8_t const> bytes, TraceMode mode);

/** Traces a prepared raster; answers the `TraceResult` or an error text. */
Result<Json> trace_prepared(tracer::RgbaRaster const& raster, TraceOptions const& options);

/** Decodes, scales, prepares and traces an image; answers the `TraceResult` or an error text. */
Result<Json> trace_bitmap(std::span<std::uint8_t const> bytes, TraceOptions const& options);

/** Decodes the base64 image data of a command; fails with "画像のデータが正しくありません: " and the fault. */
Result<std::vector<std::uint8_t>> decode_image_data(std::string const& data);

/** The `trace_image` bridge command. */
std::vector<CommandSpec> trace_commands();

}
