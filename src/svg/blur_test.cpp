#include "export/raster.h"
#include "svg/render.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace vd {
namespace {

// The blur as it was first written, the box window summed sample by sample over its whole
// width: the reference the bounded blur must match word for word.
namespace reference {

void box_pass(std::uint32_t* line, int count, int step, int size, int left)
{
    if (size <= 1 || count <= 0)
        return;
    std::vector<std::uint32_t> copy(count);
    for (int i = 0; i < count; ++i)
        copy[i] = line[i * step];
    for (int i = 0; i < count; ++i) {
        std::uint64_t sums[4] = { 0, 0, 0, 0 };
        for (long j = long(i) - left; j <= long(i) + size - 1 - left; ++j)
            if (j >= 0 && j < count)
                for (int c = 0; c < 4; ++c)
                    sums[c] += (copy[j] >> (8 * c)) & 255;
        std::uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= std::uint32_t(std::min<std::uint64_t>(255, (sums[c] + size / 2) / size)) << (8 * c);
        line[i * step] = out;
    }
}

void kernel_pass(std::uint32_t* line, int count, int step, double sigma)
{
    int radius = static_cast<int>(std::ceil(sigma * 3));
    std::vector<std::uint32_t> copy(count);
    for (int i = 0; i < count; ++i)
        copy[i] = line[i * step];
    double total = 0;
    for (int k = -radius; k <= radius; ++k)
        total += std::exp(-(k * k) / (2 * sigma * sigma));
    for (int i = 0; i < count; ++i) {
        double sums[4] = { 0, 0, 0, 0 };
        for (int k = -radius; k <= radius; ++k)
            if (i + k >= 0 && i + k < count)
                for (int c = 0; c < 4; ++c)
                    sums[c] += std::exp(-(k * k) / (2 * sigma * sigma)) * ((copy[i + k] >> (8 * c)) & 255);
        std::uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= static_cast<std::uint32_t>(std::clamp(std::round(sums[c] / total), 0.0, 255.0)) << (8 * c);
        line[i * step] = out;
    }
}

void blur_lines(std::uint32_t* pixels, int lines, int count, int line_step, int step, double sigma)
{
    if (sigma <= 0)
        return;
    for (int l = 0; l < lines; ++l) {
        auto* line = pixels + l * line_step;
        if (sigma < 2) {
            kernel_pass(line, count, step, sigma);
            continue;
        }
        int d = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
        if (d % 2 == 1) {
            for (int k = 0; k < 3; ++k)
                box_pass(line, count, step, d, d / 2);
        } else {
            box_pass(line, count, step, d, d / 2);
            box_pass(line, count, step, d, d / 2 - 1);
            box_pass(line, count, step, d + 1, d / 2);
        }
    }
}

void gaussian_blur(std::uint32_t* pixels, int width, int height, int stride, double sigma_x, double sigma_y)
{
    blur_lines(pixels, height, width, stride, 1, sigma_x);
    blur_lines(pixels, width, height, 1, stride, sigma_y);
}

}

TEST(GaussianBlur, MatchesTheWholeWindowBlurForEveryDeviation)
{
    struct Size {
        int width, height;
    };
    // Deviations from the exact kernel through ordinary boxes to boxes far wider than the
    // lines, where every sample ends at 0 (a line of 5 turns to 0 from a box of 2,551 on).
    double const deviations[] = { 0.3, 1, 1.99, 2, 2.5, 3.7, 10, 33.3, 100, 600, 1356, 1357, 2000, 5000 };
    std::mt19937 random(7);
    for (auto size : { Size { 1, 1 }, Size { 5, 3 }, Size { 17, 9 }, Size { 64, 40 } }) {
        int const stride = size.width + 3; // rows padded, as cairo's may be
        std::vector<std::uint32_t> source(std::size_t(stride) * size.height);
        for (auto& word : source) {
            // Premultiplied: no channel above alpha.
            std::uint32_t alpha = random() & 255;
            word = alpha << 24;
            for (int c = 0; c < 3; ++c)
                word |= (alpha ? random() % (alpha + 1) : 0) << (8 * c);
        }
        for (double x : deviations) {
            for (double y : { x, 3.0 }) {
                auto expected = source, blurred = source;
                reference::gaussian_blur(expected.data(), size.width, size.height, stride, x, y);
                svg::gaussian_blur(blurred.data(), size.width, size.height, stride, x, y);
                EXPECT_EQ(blurred, expected) << size.width << "x" << size.height << " σ " << x << ", " << y;
            }
        }
    }
}

TEST(GaussianBlur, AHugeDeviationCostsNoMoreThanThePageAllows)
{
    // Before, a box as wide as 1.9 × σ was summed for every row: minutes for σ = 1e8. The limit
    // only keeps a regression from hanging the suite.
    auto page = [](char const* deviation) {
        return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\"><filter id=\"b\"><feGaussianBlur stdDeviation=\"")
            + deviation + "\"/></filter><rect x=\"20\" y=\"20\" width=\"160\" height=\"160\" fill=\"#FF0000\" filter=\"url(#b)\"/></svg>";
    };
    struct Case {
        char const* deviation;
        std::uint32_t x, y;
        char const* centre; // premultiplied r,g,b,a
    };
    Case const cases[] = {
        { "1e8", 100, 100, "0,0,0,0" }, // spread so thin that nothing is left
        { "1e30", 100, 100, "0,0,0,0" },
        { "1e8 2", 100, 100, "0,0,0,0" },
        { "200", 100, 100, "3,0,0,3" }, // a blur the size of the page
    };
    for (auto const& c : cases) {
        auto done = std::make_shared<std::promise<std::string>>();
        auto answer = done->get_future();
        std::thread([done, svg = page(c.deviation), x = c.x, y = c.y] {
            auto pixmap = render_svg_pixmap(svg, 1, FontsOnDemand {});
            if (!pixmap)
                return done->set_value("err " + pixmap.error());
            auto p = pixmap->pixel(x, y);
            done->set_value(std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]));
        }).detach();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "σ " << c.deviation << " still rendering";
        EXPECT_EQ(answer.get(), c.centre) << "σ " << c.deviation;
    }
}

}
}
