/*
 * Decides whether a raster needs a key colour for its fully transparent pixels, picks that colour
 * and paints it in. needs_key_color counts alpha-0 pixels along five sampled rows against a
 * threshold set by the width. pick_key_color tries six fixed opaque colours and then six random
 * ones, taking the first whose red, green and blue no pixel has; apply_key_color then replaces
 * every alpha-0 pixel with it. Random bytes come from a caller-supplied source, so tests can make
 * the random candidates predictable.
 */
#include "keying.h"

#include <array>
#include <random>

namespace vd::tracer {

namespace {

constexpr std::array<Rgba, 6> fixed_key_candidates {
    Rgba { 255, 0, 0, 255 },
    Rgba { 0, 255, 0, 255 },
    Rgba { 0, 0, 255, 255 },
    Rgba { 255, 255, 0, 255 },
    Rgba { 0, 255, 255, 255 },
    Rgba { 255, 0, 255, 255 },
};
constexpr int random_key_candidates = 6;

// Compares red, green and blue only, so a transparent pixel of the candidate's colour still rules
// that candidate out; each candidate costs one pass over every pixel.
bool uses_color(RgbaRaster const& raster, Rgba color)
{
    for (Rgba pixel : raster.pixels) {
        if (pixel.red == color.red && pixel.green == color.green && pixel.blue == color.blue)
            return true;
    }
    return false;
}

}

bool needs_key_color(RgbaRaster const& raster)
{
    std::uint32_t const width = raster.width;
    std::uint32_t const height = raster.height;
    if (width == 0 || height == 0)
        return false;
    // Computed in single precision; for every width up to 2048 this is ⌊2 × width / 5⌋.
    auto const threshold = static_cast<std::uint64_t>(static_cast<float>(2 * static_cast<std::uint64_t>(width)) * 0.2f);
    // For height 10 the rows are 0, 2, 5, 7 and 9; for height 1 all five are row 0, which is then
    // counted five times. The 64-bit product keeps 3 × height from overflowing.
    std::array<std::uint32_t, 5> const rows { 0, height / 4, height / 2, static_cast<std::uint32_t>(3 * static_cast<std::uint64_t>(height) / 4), height - 1 };
    std::uint64_t transparent = 0;
    for (std::uint32_t y : rows) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (raster.at(x, y).alpha == 0)
                ++transparent;
            // Checked after every pixel, so a threshold of 0 (widths 1 and 2) returns true at the
            // first pixel whatever its alpha.
            if (transparent >= threshold)
                return true;
        }
    }
    return false;
}

RandomByteSource thread_random_bytes()
{
    return [] {
        // One generator per thread, seeded on its first use in that thread from four random_device
        // values.
        thread_local std::mt19937_64 generator { [] {
            std::random_device device;
            std::seed_seq seed { device(), device(), device(), device() };
            return std::mt19937_64 { seed };
        }() };
        // Keeps the top 8 bits of the 64-bit output.
        return static_cast<std::uint8_t>(generator() >> 56);
    };
}

Result<Rgba> pick_key_color(RgbaRaster const& raster, RandomByteSource const& random_byte)
{
    for (Rgba candidate : fixed_key_candidates) {
        if (!uses_color(raster, candidate))
            return candidate;
    }
    for (int i = 0; i < random_key_candidates; ++i) {
        Rgba candidate;
        // Each candidate draws three bytes in red, green, blue order.
        candidate.red = random_byte();
        candidate.green = random_byte();
        candidate.blue = random_byte();
        candidate.alpha = 255;
        if (!uses_color(raster, candidate))
            return candidate;
    }
    return TraceError { TraceFailure::no_key_colour, no_key_colour_text };
}

void apply_key_color(RgbaRaster& raster, Rgba key)
{
    // Forced opaque, so painted pixels no longer have alpha 0.
    key.alpha = 255;
    for (Rgba& pixel : raster.pixels) {
        if (pixel.alpha == 0)
            pixel = key;
    }
}

}
