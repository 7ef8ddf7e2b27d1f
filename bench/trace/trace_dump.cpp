// Writes the tracer's exact output for one image and one set of settings, so that two builds of
// the tracer can be compared byte for byte: every coordinate is written as a hexadecimal float.
//
//   trace_dump IMAGE OUTPUT [--preset bw|few|many] [--speckle N] [--precision N] [--difference N] [--crop N]
//
// IMAGE is a binary PPM (P6), PGM (P5) or PAM (P7, GRAYSCALE, RGB or RGB_ALPHA) with 8-bit
// samples, or one of the benchmark's generated images: synthetic:photo, synthetic:line_art,
// synthetic:noisy_photo, synthetic:pure_noise. --crop N traces only the top-left N × N pixels.
// OUTPUT gets one line per shape (its colour and sub-path count) and one line per sub-path (its
// points), or the error text. The presets are those of trace_bench: bw, many (precision 6,
// difference 16) and few (precision 4, difference 48), all with speckle 4 and corners at 60°.

#include "test_images.h"

#include <tracer/trace_raster.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace vd::tracer;


}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: trace_dump IMAGE OUTPUT [--preset bw|few|many] [--speckle N] [--precision N] [--difference N] [--crop N]\n");
        return 2;
    }
    std::string input = argv[1], output = argv[2];
    std::uint32_t crop = 0;
    TracerConfig config;
    config.colour_mode = ColourMode::colour;
    config.color_precision = 6;
    config.layer_difference = 16;
    config.filter_speckle = 4;
    config.corner_threshold = degrees_to_radians(60);
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string option = argv[i], value = argv[i + 1];
        if (option == "--preset") {
            config.colour_mode = value == "bw" ? ColourMode::binary : ColourMode::colour;
            config.color_precision = value == "few" ? 4 : 6;
            config.layer_difference = value == "few" ? 48 : 16;
        } else if (option == "--speckle") {
            config.filter_speckle = std::strtoull(value.c_str(), nullptr, 10);
        } else if (option == "--precision") {
            config.color_precision = std::atoi(value.c_str());
        } else if (option == "--difference") {
            config.layer_difference = std::atoi(value.c_str());
        } else if (option == "--crop") {
            crop = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }

    std::optional<RgbaRaster> raster;
    if (input == "synthetic:photo")
        raster = bench::synthetic_photo();
    else if (input == "synthetic:line_art")
        raster = bench::line_art();
    else if (input == "synthetic:noisy_photo")
        raster = bench::noisy_photo();
    else if (input == "synthetic:pure_noise")
        raster = bench::pure_noise();
    else
        raster = bench::read_netpbm(input);
    if (!raster) {
        std::fprintf(stderr, "cannot read %s\n", input.c_str());
        return 1;
    }

    if (raster && crop > 0 && (crop < raster->width || crop < raster->height)) {
        RgbaRaster part { std::min(crop, raster->width), std::min(crop, raster->height), {} };
        for (std::uint32_t y = 0; y < part.height; ++y)
            for (std::uint32_t x = 0; x < part.width; ++x)
                part.pixels.push_back(raster->pixels[std::size_t(y) * raster->width + x]);
        raster = std::move(part);
    }

    auto traced = trace_raster(*raster, config);
    std::FILE* out = std::fopen(output.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", output.c_str());
        return 1;
    }
    if (!traced.ok()) {
        std::fprintf(out, "error %s\n", traced.error().text.c_str());
    } else {
        std::fprintf(out, "shapes %zu\n", traced->size());
        for (auto const& shape : *traced) {
            std::fprintf(out, "shape %u %u %u %u %zu\n", shape.color.red, shape.color.green, shape.color.blue, shape.color.alpha, shape.path.sub_paths.size());
            for (auto const& spline : shape.path.sub_paths) {
                std::fprintf(out, "%zu", spline.size());
                for (auto point : spline)
                    std::fprintf(out, " %a %a", point.x, point.y);
                std::fputc('\n', out);
            }
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
