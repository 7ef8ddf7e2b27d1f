/*
 * Checks that blurs rendered at reduced resolution stay close to full-resolution blurs. Each case
 * parses a 400x300 page whose first child is a filtered group and renders that node twice with
 * cairo onto an ARGB32 image the size of its visual bounds at the given density. The two images
 * are then compared byte by byte. A second test pins reduced_blur_factor to a table of deviations
 * and surface sizes, and checks that any factor above 1 is no more than half the smaller
 * deviation.
 */
#include "svg/bounds.h"
#include "svg/parser.h"
#include "svg/render.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace vd::svg {
namespace {

// A PDF places blurs at 350 pixels per inch of a 96-unit inch.
double const PDF_SCALE = 350.0 / 96.0;

// mean is the average difference per pixel in the worst channel, and largest is the biggest single
// byte difference.
struct Deviation {
    double mean;
    int largest;
    std::string where; // the pixel of the largest difference
};

// Renders the page's blurred node at full and at reduced resolution onto the node's own box
// (as the PDF writer places it) and compares the premultiplied channels.
Deviation blur_deviation(std::string const& body, double scale)
{
    auto svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"300\">" + body + "</svg>";
    auto tree = parse_svg(svg, {});
    EXPECT_TRUE(tree) << (tree ? "" : tree.error());
    // A failed parse returns differences far over the limits, so the caller's expectations also
    // fail.
    if (!tree)
        return { 1e9, 1000, "" };
    Node const& node = tree->root.children.at(0);
    EXPECT_TRUE(node.blur) << body;
    auto parent = tree->view_transform;
    auto box = node_bounds(node, parent, BoundsKind::Visual);
    EXPECT_TRUE(box);
    // The sizes are rounded up so the surface covers the whole box at this density.
    int width = static_cast<int>(std::ceil(box->width * scale)), height = static_cast<int>(std::ceil(box->height * scale));
    // Composed with the view transform, this moves the node's box to the surface origin and scales
    // it by `scale`, matching the surface size above.
    auto placement = Transform::scale(scale, scale) * Transform::translate(-box->x, -box->y) * parent;

    auto draw = [&](BlurResolution resolution) {
        auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        auto* cr = cairo_create(surface);
        render_node(node, cr, placement, resolution);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // Rows are copied one at a time because the stride may exceed width times four bytes.
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
        auto const* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y)
            std::copy_n(reinterpret_cast<std::uint32_t const*>(data + static_cast<std::size_t>(y) * stride), width, &pixels[static_cast<std::size_t>(y) * width]);
        cairo_surface_destroy(surface);
        return pixels;
    };
    auto full = draw(BlurResolution::Full), reduced = draw(BlurResolution::Reduced);
    double total[4] = { 0, 0, 0, 0 };
    int largest = 0;
    std::string worst;
    for (std::size_t i = 0; i < full.size(); ++i)
        for (int c = 0; c < 4; ++c) {
            // Each shift picks one byte of the ARGB32 pixel, which is premultiplied in cairo's
            // format. The difference is taken per channel.
            int d = std::abs(int((full[i] >> (8 * c)) & 255) - int((reduced[i] >> (8 * c)) & 255));
            total[c] += d;
            // worst is updated only on a strictly larger difference, so it names the first pixel
            // that reached the final largest value.
            if (d > largest)
                worst = std::to_string(i % width) + "," + std::to_string(i / width) + " of " + std::to_string(width) + "x" + std::to_string(height);
            largest = std::max(largest, d);
        }
    // The channel with the biggest total difference sets the mean. For example, a red total of 500
    // over 1000 pixels gives 0.5.
    double mean = *std::max_element(total, total + 4) / static_cast<double>(full.size());
    return { mean, largest, worst };
}

std::string blurred(char const* deviation, std::string const& shape, char const* region = "")
{
    // Wraps the shape in a group that uses filter "b", and puts the optional region attributes on
    // the filter element.
    return std::string("<filter id=\"b\" ") + region + "><feGaussianBlur stdDeviation=\"" + deviation + "\"/></filter><g filter=\"url(#b)\">" + shape + "</g>";
}

TEST(ReducedBlur, StaysWithinALevelOnAverageAndFourAtMostOfTheFullResolution)
{
    std::string const square = "<rect x=\"120\" y=\"80\" width=\"160\" height=\"140\" fill=\"#E03010\"/>";
    std::string const circle = "<circle cx=\"200\" cy=\"150\" r=\"70\" fill=\"#1040C0\" fill-opacity=\"0.8\"/>";
    std::string const hairline = "<path d=\"M60 150 L340 120\" stroke=\"#000000\" stroke-width=\"0.5\" fill=\"none\"/>";
    std::string const star = "<path d=\"M200 40 L230 130 L330 130 L250 185 L280 275 L200 220 L120 275 L150 185 L70 130 L170 130 Z\" fill=\"#20A040\"/>";
    std::string const checks = "<rect x=\"100\" y=\"100\" width=\"20\" height=\"20\" fill=\"#FFFFFF\"/><rect x=\"120\" y=\"120\" width=\"20\" height=\"20\" fill=\"#FF00FF\"/>"
                               "<rect x=\"140\" y=\"100\" width=\"3\" height=\"60\" fill=\"#00FFFF\"/>";
    // A filter region that cuts the blur off close to the shape: its hard edge must stay sharp.
    char const* tight = "filterUnits=\"userSpaceOnUse\" x=\"130\" y=\"90\" width=\"140\" height=\"120\"";
    struct Case {
        char const* name;
        std::string body;
        double scale;
    };
    // The cases vary the deviation, opacity, stroke width, shape, deviation per axis, filter
    // region and density, and they all share the same limits.
    Case const cases[] = {
        { "square, smallest reduced deviation", blurred("2.2", square), PDF_SCALE },
        { "square, σ 5", blurred("5", square), PDF_SCALE },
        { "square, σ 12", blurred("12", square), PDF_SCALE },
        { "square, σ 40", blurred("40", square), PDF_SCALE },
        { "translucent circle, σ 3", blurred("3", circle), PDF_SCALE },
        { "translucent circle, σ 25", blurred("25", circle), PDF_SCALE },
        { "hairline, σ 4", blurred("4", hairline), PDF_SCALE },
        { "star, σ 7", blurred("7", star), PDF_SCALE },
        { "star, σ 9 across and 2.5 down", blurred("9 2.5", star), PDF_SCALE },
        { "small checks of strong colours, σ 3", blurred("3", checks), PDF_SCALE },
        { "square cut by a tight region, σ 10", blurred("10", square, tight), PDF_SCALE },
        { "square at twice the density, σ 6", blurred("6", square), 2 * PDF_SCALE },
        { "deviation too small to reduce", blurred("1.5", star), PDF_SCALE },
    };
    for (auto const& c : cases) {
        auto d = blur_deviation(c.body, c.scale);
        EXPECT_LE(d.mean, 1.0) << c.name;
        EXPECT_LE(d.largest, 4) << c.name << " at " << d.where;
    }
}

TEST(ReducedBlur, BlocksGrowWithTheDeviationAndTheSurfaceAndNeverPassHalfTheDeviation)
{
    struct Case {
        double x, y;
        int width, height;
        int factor;
    };
    // Per this table, deviations below 8 give factor 1, a NaN deviation gives 1, and a
    // 127-pixel-wide surface gives 1 even at deviation 40.
    Case const cases[] = {
        { 0, 0, 1000, 1000, 1 },
        { 7.9, 50, 1000, 1000, 1 },
        { 8, 8, 1000, 1000, 2 },
        { 50, 9, 1000, 1000, 2 },
        { 20, 20, 1000, 1000, 5 },
        { 146, 146, 5000, 4000, 36 },
        { 146, 146, 800, 900, 12 },    // wide against its surface
        { 40, 40, 127, 4000, 1 },      // too small a surface to gain anything
        { 1e9, 1e9, 100000, 100000, 64 },
        { NAN, 20, 1000, 1000, 1 },
    };
    for (auto const& c : cases) {
        int factor = reduced_blur_factor(c.x, c.y, c.width, c.height);
        EXPECT_EQ(factor, c.factor) << c.x << " " << c.y << " on " << c.width << "x" << c.height;
        if (factor > 1) {
            // For example, deviations of 20 give a factor of 5, which is within 20 / 2 = 10.
            EXPECT_LE(factor, std::min(c.x, c.y) / 2);
        }
    }
}

}
}
