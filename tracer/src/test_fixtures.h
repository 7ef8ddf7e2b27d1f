#pragma once

// Small builders for the tracer's tests: planes and rasters drawn as rows of characters.

#include "bit_plane.h"
#include "geometry.h"

#include <tracer/raster.h>

#include <string>
#include <vector>

namespace vd::tracer::testing {

/** A plane from rows where '#' is a set bit. */
inline BitPlane plane_from_rows(std::vector<std::string> const& rows)
{
    auto height = static_cast<std::uint32_t>(rows.size());
    auto width = rows.empty() ? 0u : static_cast<std::uint32_t>(rows.front().size());
    BitPlane plane(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (rows[y][x] == '#')
                plane.set(x, y);
        }
    }
    return plane;
}

/** A raster of one colour. */
inline RgbaRaster filled_raster(std::uint32_t width, std::uint32_t height, Rgba color)
{
    return { width, height, std::vector<Rgba>(static_cast<std::size_t>(width) * height, color) };
}

/** Paints the rectangle [left, right) × [top, bottom) of the raster. */
inline void fill_rectangle(RgbaRaster& raster, std::uint32_t left, std::uint32_t top, std::uint32_t right, std::uint32_t bottom, Rgba color)
{
    for (std::uint32_t y = top; y < bottom; ++y) {
        for (std::uint32_t x = left; x < right; ++x)
            raster.pixels[static_cast<std::size_t>(y) * raster.width + x] = color;
    }
}

inline constexpr Rgba white { 255, 255, 255, 255 };
inline constexpr Rgba black { 0, 0, 0, 255 };
inline constexpr Rgba transparent { 0, 0, 0, 0 };

}
