#pragma once

// Renders traced paths back into pixels, for the property tests and the benchmark: cubics are
// flattened and each path is filled even-odd, sampled once at every pixel centre. It is
// deliberately independent of the tracer's own code so that it can judge the tracer's output.

#include <tracer/trace_raster.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vd::tracer::testing {

/** The polygon of one spline: its segments flattened into lines of about half a pixel. */
inline std::vector<Point> flatten_spline(Spline const& spline)
{
    std::vector<Point> polygon;
    if (spline.empty())
        return polygon;
    polygon.push_back(spline.front());
    for (std::size_t i = 1; i + 2 < spline.size(); i += 3) {
        Point p0 = spline[i - 1], c1 = spline[i], c2 = spline[i + 1], p1 = spline[i + 2];
        double hull = std::hypot(c1.x - p0.x, c1.y - p0.y) + std::hypot(c2.x - c1.x, c2.y - c1.y) + std::hypot(p1.x - c2.x, p1.y - c2.y);
        int steps = std::clamp(static_cast<int>(std::ceil(hull * 2)), 1, 256);
        for (int step = 1; step <= steps; ++step) {
            double t = static_cast<double>(step) / steps, s = 1 - t;
            double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
            polygon.push_back({ a * p0.x + b * c1.x + c * c2.x + d * p1.x, a * p0.y + b * c1.y + c * c2.y + d * p1.y });
        }
    }
    return polygon;
}

/**
 * Calls paint(x, y) for every pixel of a width × height raster whose centre lies inside the path
 * by the even-odd rule. Each sub-path is closed by a line back to its start.
 */
template<typename Paint>
void fill_even_odd(TracedPath const& path, std::uint32_t width, std::uint32_t height, Paint&& paint)
{
    // Crossings of every edge with the horizontal lines through the pixel centres, bucketed by row.
    std::vector<std::vector<double>> crossings(height);
    for (auto const& spline : path.sub_paths) {
        auto polygon = flatten_spline(spline);
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            if (a.y == b.y)
                continue;
            double low = std::min(a.y, b.y), high = std::max(a.y, b.y);
            // Rows whose centre y + 0.5 lies in [low, high).
            auto first = static_cast<std::int64_t>(std::ceil(low - 0.5));
            auto last = static_cast<std::int64_t>(std::ceil(high - 0.5)) - 1;
            first = std::max<std::int64_t>(first, 0);
            last = std::min<std::int64_t>(last, static_cast<std::int64_t>(height) - 1);
            for (std::int64_t row = first; row <= last; ++row) {
                double y = row + 0.5;
                crossings[row].push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
            }
        }
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        auto& row = crossings[y];
        std::sort(row.begin(), row.end());
        for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
            // Pixels whose centre x + 0.5 lies in [row[i], row[i + 1]).
            auto first = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(row[i] - 0.5)), 0);
            auto last = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(row[i + 1] - 0.5)) - 1, static_cast<std::int64_t>(width) - 1);
            for (std::int64_t x = first; x <= last; ++x)
                paint(static_cast<std::uint32_t>(x), y);
        }
    }
}

/** Coverage of the traced shapes together: 1 where any shape fills the pixel centre. */
inline std::vector<std::uint8_t> coverage_of(std::vector<ColouredPath> const& shapes, std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> covered(static_cast<std::size_t>(width) * height, 0);
    for (auto const& shape : shapes)
        fill_even_odd(shape.path, width, height, [&](std::uint32_t x, std::uint32_t y) { covered[static_cast<std::size_t>(y) * width + x] = 1; });
    return covered;
}

/** The shapes painted in order over a background colour, each shape opaque in its own colour. */
inline RgbaRaster painted_shapes(std::vector<ColouredPath> const& shapes, std::uint32_t width, std::uint32_t height, Rgba background)
{
    RgbaRaster raster { width, height, std::vector<Rgba>(static_cast<std::size_t>(width) * height, background) };
    for (auto const& shape : shapes)
        fill_even_odd(shape.path, width, height, [&](std::uint32_t x, std::uint32_t y) { raster.pixels[static_cast<std::size_t>(y) * width + x] = shape.color; });
    return raster;
}

/** Intersection over union of two masks of the same size; two empty masks agree fully. */
inline double intersection_over_union(std::vector<std::uint8_t> const& a, std::vector<std::uint8_t> const& b)
{
    std::uint64_t both = 0, either = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

}
