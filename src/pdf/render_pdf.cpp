/*
 * Turns a PdfSpec into the bytes of a PDF file. render checks the job, loads a CMYK transform when
 * one is asked for, and draws each page in turn into its content text through one shared
 * WriteContext. Once every page is drawn, the queued images are written, then each page's content
 * stream and page object, then the page tree as object 2 and the catalog as object 1, which the
 * trailer names as root. The render_pdf overloads differ only in where fonts come from and how
 * many workers run.
 */
#include "pdf/render_pdf.h"

#include "fonts/system_fonts.h"
#include "pdf/page_drawing.h"
#include "pdf/page_frame.h"
#include "svg/parser.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace vd::pdf {

namespace {

// The page as written: its artwork not zero at the writer's four decimals, and no side of its
// media box beyond the 14,400 units PDF viewers and printers accept.
bool page_size_fits(PageBox const& box)
{
    // A side is not drawn when it is infinite or NaN, or when its points write as "0" at four
    // decimals, such as 0.00004.
    auto drawn = [](float side) { return std::isfinite(side) && format_real(side) != "0"; };
    // The margin is added on both sides, so with crop marks a side may be at most MAX_PAGE_SIDE −
    // 2 × CROP_MARGIN.
    auto within = [&](float side) { return side + 2 * box.margin <= MAX_PAGE_SIDE; };
    return drawn(box.width) && drawn(box.height) && within(box.width) && within(box.height);
}

struct PageRecord {
    PageBox box;
    PageContent content;
};

// Pages are drawn in turn while the workers make and compress their images, a few at a time.
unsigned image_workers()
{
    // hardware_concurrency may answer 0 when the count is unknown; the clamp turns that into 1 and
    // caps the count at 4.
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 4u);
}

Result<std::vector<std::uint8_t>> render(PdfSpec const& spec, svg::ParseOptions options, unsigned workers)
{
    // A job with no pages is refused before any profile is looked up.
    if (spec.pages.empty())
        return make_error("PDF に入れるページがありません");
    // One file decodes each picture once, and all its pages' pictures share one limit.
    options.images = std::make_shared<svg::DecodedImages>();

    // Only a CMYK job looks for a profile; a missing or unreadable one ends the render with its
    // error.
    std::unique_ptr<CmykTransform> cmyk;
    if (spec.color_mode == ColorMode::Cmyk) {
        auto profile = find_cmyk_profile();
        if (!profile)
            return profile.take_error();
        auto transform = CmykTransform::from_profile(*profile);
        if (!transform)
            return transform.take_error();
        cmyk = std::move(*transform);
    }
    WriteContext context(spec.color_mode, std::move(cmyk), workers);
    float const margin = spec.crop_marks ? CROP_MARGIN : 0.0f;

    std::vector<PageRecord> pages;
    auto draw_page = [&](std::size_t index) -> Status {
        auto const& page = spec.pages[index];
        // The comparisons are negated so that NaN fails too: mm_per_unit must be above 0 and the
        // bleed at least 0.
        if (!(page.mm_per_unit > 0) || !(page.bleed_mm >= 0))
            return make_error("ページの大きさ（1 単位の mm）・塗り足しの値が正しくありません");
        auto tree = svg::parse_svg(page.svg, options);
        if (!tree)
            return tree.take_error();
        float k = page.mm_per_unit * POINTS_PER_MM;
        // 350 per inch, restated per user unit: at 25.4 mm per unit it is 350, and at 1 mm per
        // unit about 13.8.
        context.raster_density = page.mm_per_unit / 25.4 * 350;
        // Width and height cover the whole artwork, bleed included; the bleed is converted to
        // points as well.
        PageBox box { static_cast<float>(tree->width * k), static_cast<float>(tree->height * k), page.bleed_mm * POINTS_PER_MM, margin };
        if (!page_size_fits(box))
            return make_error(page_size_text(index + 1));
        // This is the shorter side, the width on a tie. A bleed on both sides that reaches it
        // leaves no trim: 100 × 50 with a bleed of 25 is refused, since 50 ≥ 50.
        float shorter = std::isnan(box.height) || box.width <= box.height ? box.width : box.height;
        if (2 * box.bleed >= shorter)
            return make_error("塗り足し " + shortest_float(page.bleed_mm) + "mm がページに対して大きすぎます");

        PageRecord record { box, {} };
        // Marks are written before the cm below, so they stay in page points and are not scaled by
        // k.
        if (spec.crop_marks)
            write_crop_marks(context, box, record.content.text);
        // SVG user space (y down) onto the page, its top-left corner at (M, M + H).
        record.content.text += format_real(k) + " 0 0 " + format_real(-k) + " " + format_real(margin) + " " + format_real(margin + box.height) + " cm\n";
        // The viewBox mapping comes inside the flip, so it works in SVG units.
        record.content.text += cm_operator(tree->view_transform);
        auto drawn = write_pdf_group(context, record.content, tree->root, tree->view_transform, 1.0);
        if (!drawn)
            return drawn;
        // Only pages that drew in full are kept; a failing page ends the render.
        pages.push_back(std::move(record));
        return ok_status();
    };
    for (std::size_t index = 0; index < spec.pages.size(); ++index) {
        auto drawn = draw_page(index);
        if (!drawn) {
            // An image queued before the failure may have failed first: its problem comes first.
            auto written = context.write_queued_images();
            return written ? drawn.take_error() : written.take_error();
        }
    }
    auto written = context.write_queued_images();
    if (!written)
        return written.take_error();

    std::string kids;
    for (auto const& page : pages) {
        // Page and content objects are numbered only now, after all images, so each page's content
        // stream takes the number right after its page.
        auto page_id = context.next_id();
        auto content_id = context.next_id();
        // The content's final text comes from the context, and it is compressed and written as the
        // page's content stream.
        auto text = context.resolved(page.content);
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        context.file().stream(content_id, "/Filter /FlateDecode", deflate(bytes));
        // A CropBox at the trim is used only without crop marks, since the marks lie outside the
        // trim and a crop would hide them.
        context.file().object(page_id, page_dictionary(page.box, content_id, spec.crop_to_trim && !spec.crop_marks, context));
        // Space-separated references, in page order.
        kids += (kids.empty() ? "" : " ") + std::to_string(page_id) + " 0 R";
    }
    // The tree and catalog take numbers 1 and 2, which the context leaves free, and they are
    // written last because Kids is known only now.
    context.file().object(2, "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + ">>");
    context.file().object(1, "<</Type /Catalog /Pages 2 0 R>>");
    return context.file().finish(1);
}

}

// Each overload falls back to the default sans family when a font family is missing; this one uses
// a fixed font database and the usual worker count.
Result<std::vector<std::uint8_t>> render_pdf(PdfSpec const& spec, std::shared_ptr<FontDatabase const> fonts)
{
    svg::ParseOptions options;
    options.fonts = std::move(fonts);
    options.missing_family = svg::MissingFamily::DefaultSans;
    return render(spec, options, image_workers());
}

// The same, but with a worker count the caller chooses, passed on as given.
Result<std::vector<std::uint8_t>> render_pdf(PdfSpec const& spec, std::shared_ptr<FontDatabase const> fonts, unsigned workers)
{
    svg::ParseOptions options;
    options.fonts = std::move(fonts);
    options.missing_family = svg::MissingFamily::DefaultSans;
    return render(spec, options, workers);
}

// Fonts are looked up on demand rather than taken from a database.
Result<std::vector<std::uint8_t>> render_pdf(PdfSpec const& spec, FontsOnDemand fonts)
{
    svg::ParseOptions options;
    options.fonts_on_demand = std::move(fonts);
    options.missing_family = svg::MissingFamily::DefaultSans;
    return render(spec, options, image_workers());
}

// The system fonts, looked up on demand.
Result<std::vector<std::uint8_t>> render_pdf(PdfSpec const& spec) { return render_pdf(spec, FontsOnDemand(system_fonts)); }

}
