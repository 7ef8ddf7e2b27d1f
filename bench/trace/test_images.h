#pragma once

// The benchmark's test images, shared by trace_bench and trace_dump: two generated ones (two-level
// line art and a photograph stand-in, both 2048 × 2048 and the same on every run) and a reader
// for the photographs converted to Netpbm.

#include <tracer/raster.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <random>
#include <vector>

namespace vd::tracer::bench {

constexpr std::uint32_t side = 2048;
constexpr Rgba black { 0, 0, 0, 255 };
constexpr Rgba white { 255, 255, 255, 255 };

inline double distance_to_segment(double x, double y, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

inline void paint_where(RgbaRaster& raster, double left, double top, double right, double bottom, Rgba color, std::function<bool(double, double)> const& inside)
{
    auto x0 = static_cast<std::uint32_t>(std::clamp(left, 0.0, double(raster.width)));
    auto x1 = static_cast<std::uint32_t>(std::clamp(std::ceil(right), 0.0, double(raster.width)));
    auto y0 = static_cast<std::uint32_t>(std::clamp(top, 0.0, double(raster.height)));
    auto y1 = static_cast<std::uint32_t>(std::clamp(std::ceil(bottom), 0.0, double(raster.height)));
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
            if (inside(x + 0.5, y + 0.5))
                raster.pixels[static_cast<std::size_t>(y) * raster.width + x] = color;
        }
    }
}

// Line art in two levels: rows of bold glyph-like strokes at several sizes, discs, rings, a
// checkerboard, thin lines and scattered specks, the kind of drawing a two-level trace is for.
inline RgbaRaster line_art()
{
    RgbaRaster raster { side, side, std::vector<Rgba>(std::size_t(side) * side, white) };
    std::mt19937 random(1);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };

    // Glyphs: three to five strokes each, in a 1 × 1.4 cell.
    double y = 40;
    for (double size : { 160.0, 110.0, 70.0, 40.0, 24.0 }) {
        for (double x = 40; x + size < side - 40; x += size * 1.2) {
            std::vector<std::array<double, 4>> strokes;
            for (int i = 0, count = 3 + int(random() % 3); i < count; ++i)
                strokes.push_back({ uniform(0, 1), uniform(0, 1.4), uniform(0, 1), uniform(0, 1.4) });
            double width = size * 0.09;
            paint_where(raster, x - width, y - width, x + size + width, y + 1.4 * size + width, black, [&](double px, double py) {
                for (auto const& s : strokes) {
                    if (distance_to_segment(px, py, x + s[0] * size, y + s[1] * size, x + s[2] * size, y + s[3] * size) <= width)
                        return true;
                }
                return false;
            });
        }
        y += size * 1.6;
    }
    // Discs and rings.
    for (int i = 0; i < 40; ++i) {
        double cx = uniform(100, side - 100), cy = uniform(y + 60, side - 460), outer = uniform(15, 90);
        double inner = i % 2 == 0 ? 0 : outer * uniform(0.4, 0.8);
        paint_where(raster, cx - outer, cy - outer, cx + outer, cy + outer, black, [&](double px, double py) {
            double r = std::hypot(px - cx, py - cy);
            return r <= outer && r >= inner;
        });
    }
    // A checkerboard of 32-pixel squares and a fan of thin lines.
    paint_where(raster, 40, side - 420, 680, side - 40, black, [](double px, double py) { return (int(px - 40) / 32 + int(py) / 32) % 2 == 0; });
    for (int i = 0; i < 24; ++i) {
        double angle = i * 3.141592653589793 / 48;
        double ex = 760 + 1200 * std::cos(angle), ey = side - 40 - 1200 * std::sin(angle) * 0.3;
        paint_where(raster, 740, ey - 2, std::max(ex, 760.0) + 2, side - 38, black,
            [&](double px, double py) { return distance_to_segment(px, py, 760, side - 40, ex, ey) <= 1.5; });
    }
    // Specks of one to four pixels, which the speckle filter should drop.
    for (int i = 0; i < 3000; ++i) {
        auto sx = random() % (side - 4), sy = random() % (side - 4), extent = 1 + random() % 2;
        for (std::uint32_t dy = 0; dy < extent; ++dy)
            for (std::uint32_t dx = 0; dx < extent; ++dx)
                raster.pixels[std::size_t(sy + dy) * side + sx + dx] = black;
    }
    return raster;
}

// A photograph stand-in: smooth gradients, soft and hard-edged blobs with shading, and sensor
// noise. noise(value, random) gives the noise added to a channel of that value.
inline RgbaRaster synthetic_photo(std::function<double(double, std::mt19937&)> const& noise)
{
    struct Blob {
        double x, y, radius, r, g, b;
        bool hard;
    };
    std::mt19937 random(2);
    auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    std::vector<Blob> blobs;
    for (int i = 0; i < 60; ++i)
        blobs.push_back({ uniform(0, side), uniform(0, side), uniform(40, 400), uniform(0, 255), uniform(0, 255), uniform(0, 255), i % 3 == 0 });

    RgbaRaster raster { side, side, std::vector<Rgba>(std::size_t(side) * side) };
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            double u = double(x) / side, v = double(y) / side;
            double r = 60 + 150 * v, g = 110 + 90 * u * (1 - v), b = 200 - 120 * v;
            for (auto const& blob : blobs) {
                double d = std::hypot(x - blob.x, y - blob.y) / blob.radius;
                if (d >= (blob.hard ? 1.0 : 2.0))
                    continue;
                // Hard blobs are shaded spheres; soft ones fade out.
                double weight = blob.hard ? 1.0 : std::exp(-2.5 * d * d);
                double shade = blob.hard ? 1.1 - 0.5 * d * d : 1.0;
                r += (blob.r * shade - r) * weight;
                g += (blob.g * shade - g) * weight;
                b += (blob.b * shade - b) * weight;
            }
            auto channel = [&](double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value + noise(value, random)), 0L, 255L)); };
            raster.pixels[std::size_t(y) * side + x] = { channel(r), channel(g), channel(b), 255 };
        }
    }
    return raster;
}

// The photograph stand-in with mild noise of one spread at every level.
inline RgbaRaster synthetic_photo()
{
    std::normal_distribution<double> noise(0, 4);
    return synthetic_photo([noise](double, std::mt19937& random) mutable { return noise(random); });
}

// The same scene as a small sensor at high gain records it: read noise plus shot noise that
// grows with the signal, independent per channel.
inline RgbaRaster noisy_photo()
{
    std::normal_distribution<double> unit(0, 1);
    return synthetic_photo([unit](double value, std::mt19937& random) mutable {
        return unit(random) * std::sqrt(36.0 + 0.6 * std::max(value, 0.0));
    });
}

// Every channel of every pixel an independent uniform byte: no two neighbours alike by chance
// alone, the most regions a raster can give.
inline RgbaRaster pure_noise(std::uint32_t size = side)
{
    std::mt19937 random(3);
    RgbaRaster raster { size, size, std::vector<Rgba>(std::size_t(size) * size) };
    for (auto& pixel : raster.pixels) {
        std::uint32_t bits = random();
        pixel = { std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16), 255 };
    }
    return raster;
}

/** Reads a binary PPM (P6), PGM (P5) or PAM (P7: GRAYSCALE, RGB or RGB_ALPHA) with 8-bit samples;
    nothing on any other input. */
inline std::optional<RgbaRaster> read_netpbm(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    std::uint32_t width = 0, height = 0, maximum = 0, depth = 0;
    if (magic == "P7") {
        std::string key;
        while (in >> key && key != "ENDHDR") {
            if (key == "WIDTH")
                in >> width;
            else if (key == "HEIGHT")
                in >> height;
            else if (key == "DEPTH")
                in >> depth;
            else if (key == "MAXVAL")
                in >> maximum;
            else {
                std::string rest;
                std::getline(in, rest);
            }
        }
    } else if (magic == "P6" || magic == "P5") {
        auto skip_comments = [&] {
            in >> std::ws;
            while (in.peek() == '#') {
                std::string line;
                std::getline(in, line);
                in >> std::ws;
            }
        };
        skip_comments();
        in >> width;
        skip_comments();
        in >> height;
        skip_comments();
        in >> maximum;
        depth = magic == "P6" ? 3 : 1;
    }
    in.get();
    if (!in || maximum != 255 || width == 0 || height == 0 || (depth != 1 && depth != 3 && depth != 4))
        return std::nullopt;
    std::vector<unsigned char> samples(std::size_t(width) * height * depth);
    if (!in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size())))
        return std::nullopt;
    RgbaRaster raster { width, height, std::vector<Rgba>(std::size_t(width) * height) };
    for (std::size_t i = 0; i < raster.pixels.size(); ++i) {
        auto const* s = &samples[i * depth];
        raster.pixels[i] = depth == 4 ? Rgba { s[0], s[1], s[2], s[3] } : depth == 3 ? Rgba { s[0], s[1], s[2], 255 } : Rgba { s[0], s[0], s[0], 255 };
    }
    return raster;
}

}
