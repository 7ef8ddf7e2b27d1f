#pragma once

#include <cstdint>
#include <vector>

namespace vd::tracer {

/** One 8-bit RGBA colour. */
struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;

    friend bool operator==(Rgba, Rgba) = default;
};

/** An 8-bit RGBA raster, row-major; pixel (x, y) is at index y × width + x. */
struct RgbaRaster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Rgba> pixels;

    /** The pixel at (x, y); the caller keeps x and y inside the raster. */
    Rgba at(std::uint32_t x, std::uint32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

}
