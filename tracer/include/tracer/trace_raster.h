#pragma once

// The tracer's entry: a prepared raster and its settings in, coloured closed splines out.

#include <tracer/raster.h>
#include <tracer/result.h>

#include <cstdint>
#include <vector>

namespace vd::tracer {

/** A point in raster pixel coordinates (origin top-left, y down). */
struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(Point, Point) = default;
};

/** A closed cubic spline: a start point, then c1, c2 and end of each segment; the last end is the start. */
using Spline = std::vector<Point>;

/** The sub-paths of one traced region: outer boundaries and holes, filled together even-odd. */
struct TracedPath {
    std::vector<Spline> sub_paths;
};

/** One traced region and its colour, in drawing order (the first lies at the bottom). */
struct ColouredPath {
    TracedPath path;
    Rgba color;
};

/** Whether the raster is traced in two levels or in colour regions. */
enum class ColourMode {
    binary,
    colour,
};

/** π as the tracer writes it. */
inline constexpr double pi = 3.141592653589793;

/** Degrees to radians, computed as degrees / 180 × π. */
inline double degrees_to_radians(double degrees) { return degrees / 180.0 * pi; }

/** The tracer's settings; layering is always stacked and every sub-path comes back as a spline. */
struct TracerConfig {
    ColourMode colour_mode = ColourMode::colour;
    /** The minimum region area is its square, in pixels. */
    std::uint64_t filter_speckle = 4;
    /** Bits of each channel that count, 1 to 8. */
    std::int32_t color_precision = 6;
    /** Colour distance a region must exceed to be kept as a layer of its own. */
    std::int32_t layer_difference = 16;
    /** Corners sharper than this stay sharp, in radians. */
    double corner_threshold = degrees_to_radians(60);
    /** Segment length of the smoothing, in pixels. */
    double length_threshold = 4.0;
    /** Most smoothing passes. */
    std::int32_t max_iterations = 10;
    /** Turning gathered before a new spline segment starts, in radians. */
    double splice_threshold = degrees_to_radians(45);
};

/** Traces the raster into coloured paths in drawing order; fails without a free key colour or at a limit. */
Result<std::vector<ColouredPath>> trace_raster(RgbaRaster const& raster, TracerConfig const& config);

}
