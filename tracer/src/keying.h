#pragma once

#include <tracer/raster.h>
#include <tracer/result.h>

#include <cstdint>
#include <functional>

namespace vd::tracer {

/** Whether enough pixels along five sampled rows are fully transparent to call for a key colour. */
bool needs_key_color(RgbaRaster const& raster);

/** A source of uniformly random bytes for the random key candidates. */
using RandomByteSource = std::function<std::uint8_t()>;

/** The per-thread random byte source, seeded once per thread from system randomness. */
RandomByteSource thread_random_bytes();

/** The first of the twelve key candidates that no pixel uses (alpha ignored), or the key error. */
Result<Rgba> pick_key_color(RgbaRaster const& raster, RandomByteSource const& random_byte);

/** Paints every fully transparent pixel with the opaque key colour. */
void apply_key_color(RgbaRaster& raster, Rgba key);

}
