// Parses and renders arbitrary text as SVG. Any input must give a tree or an error text, and a
// tree must render onto a small pixmap and into a one-page PDF without a crash.

#include "export/raster.h"
#include "fonts/system_fonts.h"
#include "pdf/page_frame.h"
#include "pdf/render_pdf.h"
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
    // One unit is a hundredth of a point: pages of any size in units reach the page-size checks,
    // and the parts drawn as images stay a few pixels.
    vd::pdf::PdfSpec spec { vd::pdf::ColorMode::Rgb, { { text, 0.01f / vd::pdf::POINTS_PER_MM, 0 } }, false, false };
    auto pdf = vd::pdf::render_pdf(spec, vd::FontsOnDemand(vd::system_fonts));
    if (!pdf && pdf.error().empty())
        std::abort();
    return 0;
}
