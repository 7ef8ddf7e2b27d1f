// Parses and renders arbitrary text as SVG. Any input must give a tree or an error text, and a
// tree must render onto a small pixmap without a crash.

#include "export/raster.h"
#include "fonts/system_fonts.h"
#include "svg/parser.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string text(reinterpret_cast<char const*>(data), size);
    // Text is laid out with the system fonts, built once when the first text needs them.
    vd::svg::ParseOptions options;
    options.fonts_on_demand = vd::system_fonts;
    options.missing_family = vd::svg::MissingFamily::DefaultSans;
    auto tree = vd::svg::parse_svg(text, options);
    if (!tree) {
        if (tree.error().empty())
            std::abort();
        return 0;
    }
    // Rendering is bounded by a small scale, so huge documents stay cheap.
    double longest = std::max(tree->width, tree->height);
    float scale = static_cast<float>(std::min(1.0, 64.0 / longest));
    auto pixmap = vd::render_svg_pixmap(text, scale, vd::FontsOnDemand(vd::system_fonts));
    if (!pixmap && pixmap.error().empty())
        std::abort();
    return 0;
}
