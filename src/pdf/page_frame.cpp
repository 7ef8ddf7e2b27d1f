/*
 * Builds the parts of the PDF that belong to one page: crop-mark strokes appended to a content
 * stream, the page dictionary with its boxes and resources, and a shortest decimal form for
 * floats. Everything is in points. The bleed box is inset by the margin from the media box, and
 * the trim box is inset by the bleed from that.
 */
#include "pdf/page_frame.h"

#include <charconv>

namespace vd::pdf {

static std::string r(double value) { return format_real(value); }

void write_crop_marks(WriteContext const& context, PageBox const& box, std::string& content)
{
    // Vertical marks sit at the bleed edges x = m and w + m and at the trim edges m + b and w + m
    // − b. Each is drawn twice: from the gap d up to m below the art, and from h + m to d short of
    // the far edge. The horizontal marks mirror them.
    float const m = CROP_MARGIN, d = CROP_GAP, w = box.width, h = box.height, b = box.bleed;
    float const bottom = (h + TWICE_CROP_MARGIN) + (-CROP_GAP);
    float const right = (w + TWICE_CROP_MARGIN) + (-CROP_GAP);
    struct Segment {
        float x1, y1, x2, y2;
    };
    Segment const segments[] = {
        { m, d, m, m },
        { m, h + m, m, bottom },
        { m + b, d, m + b, m },
        { m + b, h + m, m + b, bottom },
        { w + m - b, d, w + m - b, m },
        { w + m - b, h + m, w + m - b, bottom },
        { w + m, d, w + m, m },
        { w + m, h + m, w + m, bottom },
        { d, m, m, m },
        { w + m, m, right, m },
        { d, m + b, m, m + b },
        { w + m, m + b, right, m + b },
        { d, h + m - b, m, h + m - b },
        { w + m, h + m - b, right, h + m - b },
        { d, h + m, m, h + m },
        { w + m, h + m, right, h + m },
    };
    // Black through the context's colour operator at a 0.3 pt line, inside q/Q so the width and
    // colour do not carry over.
    content += "q\n" + context.stroke_color({ 0, 0, 0 }) + "\n0.3 w\n";
    for (auto const& s : segments)
        content += r(s.x1) + " " + r(s.y1) + " m " + r(s.x2) + " " + r(s.y2) + " l S\n";
    content += "Q\n";
}

std::string page_dictionary(PageBox const& box, std::uint32_t contents_id, bool crop_box, WriteContext const& context)
{
    float const w = box.width, h = box.height, b = box.bleed, m = box.margin;
    auto rect = [](float x0, float y0, float x1, float y1) { return "[" + r(x0) + " " + r(y0) + " " + r(x1) + " " + r(y1) + "]"; };
    auto trim = rect(m + b, m + b, w + m - b, h + m - b);
    std::string page = "<</Type /Page /Parent 2 0 R";
    page += " /MediaBox " + rect(0, 0, w + 2 * m, h + 2 * m);
    page += " /BleedBox " + rect(m, m, w + m, h + m);
    page += " /TrimBox " + trim;
    page += " /Contents " + std::to_string(contents_id) + " 0 R";
    if (crop_box)
        page += " /CropBox " + trim;
    page += " /Resources <</XObject <<";
    // Every image and state the context holds is listed.
    for (auto const& image : context.images())
        page += "/" + image.name + " " + std::to_string(image.id) + " 0 R ";
    page += ">> /ExtGState <<";
    for (auto const& state : context.states())
        page += "/" + state.name + " " + std::to_string(state.id) + " 0 R ";
    page += ">>>>>>";
    return page;
}

// to_chars without a format gives the shortest text that reads back as the same float; a failure
// gives 0.
std::string shortest_float(float value)
{
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return "0";
    return std::string(buffer, end);
}

}
