/*
 * Turns a parsed drawing tree into PDF content-stream operators appended to a PageContent.
 * PageWriter::group walks the tree through child. Child sends each node to shape, image or text
 * when it can be drawn as vector paths, and to rasterized when it has a blur or a gradient. Group
 * wraps any node with its own transform, clip or opacity in q/Q and cm. Image pixels are not made
 * here: a maker function is queued on the WriteContext, and the content records the text offset
 * where the image's name goes once it is written. Opacity is passed down as a factor and ends as
 * ExtGState alpha on each painted object.
 */
#include "pdf/page_drawing.h"

#include "svg/bounds.h"
#include "svg/parser.h"
#include "svg/render.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>

namespace vd::pdf {

using svg::Node;
using svg::Transform;

// Numbers go through format_real: four decimals at most, trailing zeros trimmed, and non-finite
// values written as 0.
static std::string r(double v) { return format_real(v); }

// The six matrix entries in PDF order a b c d e f; cm concatenates them with the current matrix,
// so the result is relative to whatever was set before.
std::string cm_operator(Transform const& t) { return r(t.a) + " " + r(t.b) + " " + r(t.c) + " " + r(t.d) + " " + r(t.e) + " " + r(t.f) + " cm\n"; }

// Each point is mapped through t before it is written, so a caller can place a path without a cm;
// the default identity writes the path in the current user space.
void write_path_segments(std::string& content, svg::Path const& path, Transform const& t)
{
    for (auto const& step : path.steps) {
        switch (step.kind) {
        case svg::PathStep::Kind::MoveTo: {
            auto p = t.apply(step.p1);
            content += r(p.x) + " " + r(p.y) + " m\n";
            break;
        }
        case svg::PathStep::Kind::LineTo: {
            auto p = t.apply(step.p1);
            content += r(p.x) + " " + r(p.y) + " l\n";
            break;
        }
        case svg::PathStep::Kind::CubicTo: {
            auto a = t.apply(step.p1), b = t.apply(step.p2), c = t.apply(step.p3);
            content += r(a.x) + " " + r(a.y) + " " + r(b.x) + " " + r(b.y) + " " + r(c.x) + " " + r(c.y) + " c\n";
            break;
        }
        // Close takes no point and ends the subpath with h.
        case svg::PathStep::Kind::Close:
            content += "h\n";
            break;
        }
    }
}

namespace {

// Channels in 0..1 are scaled and rounded to bytes, with out-of-range input clamped: 0.5 becomes
// round(127.5) = 128, and -0.2 becomes 0.
Rgb8 rgb8(svg::Color const& c)
{
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * 255.0), 0.0, 255.0)); };
    return { byte(c.r), byte(c.g), byte(c.b) };
}

// PDF line join codes for j: 0 miter, 1 round, 2 bevel; any other join falls back to miter.
char const* join_number(svg::LineJoin join)
{
    switch (join) {
    case svg::LineJoin::Round: return "1";
    case svg::LineJoin::Bevel: return "2";
    default: return "0";
    }
}

// PDF line cap codes for J: 0 butt, 1 round, 2 projecting square; any other cap falls back to
// butt.
char const* cap_number(svg::LineCap cap)
{
    switch (cap) {
    case svg::LineCap::Round: return "1";
    case svg::LineCap::Square: return "2";
    default: return "0";
    }
}

// Straight colour for each alpha and premultiplied value: c / (a / 255) + 0.5, truncated and
// kept within 0..255. Looked up, because the division per channel was a fifth of a page of
// blurs; the table gives the very same values.
struct StraightTable {
    // Indexed [alpha][premultiplied channel], 64 KB in all.
    std::uint8_t values[256][256];
    StraightTable()
    {
        // Alpha 255 copies the channel and alpha 0 gives 0. For a = 128, c = 64 the value is 64 /
        // 0.50196 + 0.5 = 128. A channel above its alpha clamps to 255.
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                values[a][c] = a == 255 ? static_cast<std::uint8_t>(c)
                    : a == 0            ? 0
                                        : static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, c / (a / 255.0) + 0.5)));
    }
};

// One premultiplied ARGB pixel as straight RGBA: colour / (alpha / 255) + 0.5, truncated;
// opaque pixels copy their colour and transparent ones become 0, 0, 0, 0.
void write_straight(std::uint32_t argb, std::uint8_t* out)
{
    // A function-local static, so the table is built once, on first use, and C++ makes that
    // construction thread-safe when several workers convert at once.
    static StraightTable const table;
    // Alpha from the top byte picks the row; red, green and blue come from the next three bytes
    // down and are written in RGBA order.
    std::uint32_t a = argb >> 24;
    auto const& row = table.values[a];
    out[0] = row[(argb >> 16) & 255];
    out[1] = row[(argb >> 8) & 255];
    out[2] = row[argb & 255];
    out[3] = static_cast<std::uint8_t>(a);
}

// A glyph outline placed in the text element's user space; quadratic steps raised to cubics.
void append_glyph(svg::Path& path, GlyphPath const& glyph, Transform const& t)
{
    // The last on-curve point in glyph coordinates, needed because a quadratic step carries only
    // its control and end points.
    svg::Vec2 current {};
    for (auto const& s : glyph.steps) {
        svg::Vec2 end { s.x, s.y };
        switch (s.kind) {
        case GlyphStep::Kind::MoveTo:
            path.move_to(t.apply(end));
            current = end;
            break;
        case GlyphStep::Kind::LineTo:
            path.line_to(t.apply(end));
            current = end;
            break;
        case GlyphStep::Kind::QuadTo: {
            svg::Vec2 q { s.x1, s.y1 };
            // Degree elevation puts each cubic control point two thirds of the way from an end
            // point toward the quadratic control point: current (0,0), q (3,3), end (6,0) give c1
            // (2,2) and c2 (4,2).
            double const k = 0.6666667f;
            svg::Vec2 c1 { current.x + k * (q.x - current.x), current.y + k * (q.y - current.y) };
            svg::Vec2 c2 { end.x + k * (q.x - end.x), end.y + k * (q.y - end.y) };
            // Control points are found before transforming; an affine t gives the same curve
            // either way.
            path.cubic_to(t.apply(c1), t.apply(c2), t.apply(end));
            current = end;
            break;
        }
        case GlyphStep::Kind::CurveTo:
            path.cubic_to(t.apply({ s.x1, s.y1 }), t.apply({ s.x2, s.y2 }), t.apply(end));
            current = end;
            break;
        // Close leaves current as it is; a following MoveTo resets it.
        case GlyphStep::Kind::Close:
            path.close();
            break;
        }
    }
}

// Walks one tree and appends operators to m_content.text, while shared objects (images,
// transparency states, colours) come from m_context. Both are references, so the writer must not
// outlive them. Each method returns the first error and stops, leaving what it had already
// appended.
class PageWriter {
public:
    PageWriter(WriteContext& context, PageContent& content)
        : m_context(context)
        , m_content(content)
    {
    }

    Status group(Node const& node, Transform const& parent, double opacity, int depth);

private:
    Status child(Node const& node, Transform const& parent, double opacity, int depth);
    Status clip(svg::ClipPath const& clip);
    Status shape(Node const& node, Transform const& absolute, double opacity);
    Status painted_path(svg::Path const& path, svg::Paint const& fill, svg::FillRule rule, std::optional<svg::Stroke> const& stroke, double opacity);
    Status image(Node const& node, double opacity);
    Status text(Node const& node, Transform const& absolute, double opacity);
    Status rasterized(Node const& node, Transform const& parent, double opacity);
    Status place_image(ImageMaker make, svg::Rect const& place, double opacity);

    WriteContext& m_context;
    PageContent& m_content;
};

Status PageWriter::group(Node const& node, Transform const& parent, double opacity, int depth)
{
    // Depth grows by one per level through child, so this bounds the recursion on deeply nested
    // trees.
    if (depth > svg::kMaxNesting)
        return make_error("図形の入れ子が深すぎます");
    // The node's own transform is set before its clip so that the clip path is read in the node's
    // space; this q is matched by the Q at the end.
    m_content.text += "q\n" + cm_operator(node.transform);
    if (node.clip) {
        auto clipped = clip(*node.clip);
        if (!clipped)
            return clipped;
    }
    // The absolute transform is never written to the content; it is passed down for nodes that are
    // rasterized and must be mapped back to page space.
    auto absolute = parent * node.transform;
    double child_opacity = opacity * node.opacity;
    if (node.kind == Node::Kind::Group) {
        for (auto const& c : node.children) {
            auto written = child(c, absolute, child_opacity, depth + 1);
            if (!written)
                return written;
        }
    } else {
        // A leaf with its own transform, clip or opacity is drawn as a group of one.
        Node leaf = node;
        // Resetting these turns the copy into a plain leaf, so child sends it to shape, image or
        // text instead of back here; without the reset the two methods would call each other until
        // the depth limit.
        leaf.transform = {};
        leaf.clip = nullptr;
        leaf.opacity = 1;
        auto written = child(leaf, absolute, child_opacity, depth + 1);
        if (!written)
            return written;
    }
    m_content.text += "Q\n";
    return ok_status();
}

Status PageWriter::child(Node const& node, Transform const& parent, double opacity, int depth)
{
    // Filters are drawn by the renderer and placed as an image.
    if (node.blur)
        return rasterized(node, parent, opacity);
    // A Shape, Image or Text node reaches the switch only with an identity transform, no clip and
    // opacity exactly 1; every other node goes through group.
    bool plain_leaf = node.transform.is_identity() && !node.clip && node.opacity == 1;
    if (node.kind == Node::Kind::Group || !plain_leaf)
        return group(node, parent, opacity, depth);
    switch (node.kind) {
    case Node::Kind::Shape: return shape(node, parent, opacity);
    case Node::Kind::Image: return image(node, opacity);
    case Node::Kind::Text: return text(node, parent, opacity);
    // Other node kinds draw nothing and succeed.
    default: return ok_status();
    }
}

Status PageWriter::clip(svg::ClipPath const& clip)
{
    if (clip.shapes.empty()) {
        // An empty clip path clips away everything: a zero-size rectangle becomes the clip, and n
        // ends the path without painting it.
        m_content.text += "0 0 0 0 re\nW\nn\n";
        return ok_status();
    }
    for (auto const& shape : clip.shapes) {
        // Points are mapped here rather than by cm, because a cm would stay in effect for the
        // content drawn inside the clip.
        auto t = clip.transform * shape.transform;
        if (!t.is_finite())
            return make_error("切り抜きの形を変換できません");
        write_path_segments(m_content.text, shape.path, t);
    }
    // All shapes form one path, clipped with the first shape's rule; W* is even-odd and W is
    // nonzero.
    m_content.text += clip.shapes.front().rule == svg::FillRule::EvenOdd ? "W*\nn\n" : "W\nn\n";
    return ok_status();
}

Status PageWriter::shape(Node const& node, Transform const& absolute, double opacity)
{
    // A gradient in either the fill or the stroke sends the whole shape to the raster path, since
    // only flat colours are written as operators.
    bool gradient = node.fill.kind == svg::Paint::Kind::Gradient || (node.stroke && node.stroke->paint.kind == svg::Paint::Kind::Gradient);
    if (gradient)
        return rasterized(node, absolute, opacity);
    return painted_path(node.path, node.fill, node.fill_rule, node.stroke, opacity);
}

Status PageWriter::painted_path(svg::Path const& path, svg::Paint const& fill, svg::FillRule rule, std::optional<svg::Stroke> const& stroke, double opacity)
{
    bool has_fill = fill.kind == svg::Paint::Kind::Color;
    bool has_stroke = stroke && stroke->paint.kind == svg::Paint::Kind::Color;
    // Paints other than a flat colour are skipped, so a shape with neither a flat fill nor a flat
    // stroke, or with an empty path, writes nothing, not even q/Q.
    if ((!has_fill && !has_stroke) || path.empty())
        return ok_status();
    m_content.text += "q\n";
    // Alpha is the colour's alpha times the inherited opacity: a fill of alpha 0.5 under opacity
    // 0.8 gets 0.4. An unpainted side takes the plain opacity, which matters only for the state's
    // name.
    double fill_alpha = has_fill ? fill.color.a * opacity : opacity;
    double stroke_alpha = has_stroke ? stroke->paint.color.a * opacity : opacity;
    // A graphics state is named only when some alpha is below 1; the context supplies the name and
    // keeps the object.
    if (fill_alpha < 1 || stroke_alpha < 1)
        m_content.text += "/" + m_context.ext_gstate_for(fill_alpha, stroke_alpha) + " gs\n";
    if (has_fill) {
        m_content.text += m_context.fill_color(rgb8(fill.color)) + "\n";
        write_path_segments(m_content.text, path);
        m_content.text += rule == svg::FillRule::EvenOdd ? "f*\n" : "f\n";
    }
    if (has_stroke) {
        m_content.text += m_context.stroke_color(rgb8(stroke->paint.color)) + "\n";
        m_content.text += r(stroke->width) + " w\n" + cap_number(stroke->cap) + " J\n" + join_number(stroke->join) + " j\n" + r(stroke->miter_limit) + " M\n";
        // The path is written a second time for the stroke because f ends the path it paints.
        write_path_segments(m_content.text, path);
        m_content.text += "S\n";
    }
    m_content.text += "Q\n";
    return ok_status();
}

Status PageWriter::image(Node const& node, double opacity)
{
    if (!node.image)
        return make_error("PNG / JPEG 以外の画像は PDF に書き出せません");
    // The maker captures node.image itself rather than the node.
    auto make = [picture = node.image]() -> Result<StraightImage> {
        std::size_t const bytes = static_cast<std::size_t>(picture->width) * picture->height * 4;
        auto image = straight_image(picture->width, picture->height);
        if (!image.rgba)
            return make_error("画像を作れません");
        // If the picture holds fewer pixels than width × height, only those are converted and the
        // rest of the buffer is cleared to transparent black; any extra pixels are ignored.
        std::size_t const count = std::min(picture->pixels.size(), bytes / 4);
        for (std::size_t i = 0; i < count; ++i)
            write_straight(picture->pixels[i], &image.rgba[i * 4]);
        std::fill(image.rgba + count * 4, image.rgba + bytes, std::uint8_t(0));
        image.picture = true;
        return image;
    };
    return place_image(std::move(make), node.view, opacity);
}

Status PageWriter::text(Node const& node, Transform const& absolute, double opacity)
{
    // A gradient anywhere in the text draws the whole text as an image, once.
    for (auto const& span : node.spans) {
        // Only visible spans are tested, so a hidden span with a gradient does not force the
        // raster path.
        if (span.visible && (span.fill.kind == svg::Paint::Kind::Gradient || (span.stroke && span.stroke->paint.kind == svg::Paint::Kind::Gradient)))
            return rasterized(node, absolute, opacity);
    }
    for (auto const& span : node.spans) {
        if (!span.visible)
            continue;
        // Each visible span becomes one outline, painted with that span's fill and stroke, always
        // with the nonzero rule.
        svg::Path outline;
        for (auto const& glyph : span.glyphs)
            if (glyph.outline)
                append_glyph(outline, *glyph.outline, glyph.transform);
        auto written = painted_path(outline, span.fill, svg::FillRule::NonZero, span.stroke, opacity);
        if (!written)
            return written;
    }
    return ok_status();
}

Status PageWriter::place_image(ImageMaker make, svg::Rect const& place, double opacity)
{
    auto ticket = m_context.queue_image(std::move(make));
    // A failed queue returns its error before any operator is written.
    if (!ticket)
        return ticket.take_error();
    m_content.text += "q\n";
    // One alpha serves fill and stroke, since an image is painted with the fill alpha.
    if (opacity < 1)
        m_content.text += "/" + m_context.ext_gstate_for(opacity, opacity) + " gs\n";
    // Maps the image's unit square onto place: the first row of pixels lands at place.y and the
    // last at place.y + place.height. The trailing slash opens the name.
    m_content.text += r(place.width) + " 0 0 " + r(-place.height) + " " + r(place.x) + " " + r(place.y + place.height) + " cm\n/";
    // The name is known once the image is written.
    m_content.images.push_back({ m_content.text.size(), *ticket });
    m_content.text += " Do\nQ\n";
    return ok_status();
}

Status PageWriter::rasterized(Node const& node, Transform const& parent, double opacity)
{
    // Visual bounds in the parent's space. A missing box, an empty one or one with a NaN size (the
    // negated tests catch NaN) draws nothing and succeeds.
    auto box = svg::node_bounds(node, parent, svg::BoundsKind::Visual);
    if (!box || !(box->width > 0) || !(box->height > 0))
        return ok_status();
    // Checked before rendering, so a node that cannot be placed back costs no raster.
    if (!parent.is_invertible())
        return make_error("図形の変形を戻せません");
    double density = m_context.raster_density;
    double longest = std::max(box->width, box->height) * density;
    // Pixels per unit, lowered so that the longer side stays within 8000 pixels: a 3000 × 1000 box
    // at density 4 would be 12000 pixels wide, so s becomes 8000 / 12000 × 4 ≈ 2.667, giving a
    // 8000 × 2667 raster.
    double s = longest > 8000 ? 8000 / longest * density : density;
    // Rounded up and at least one pixel, so the raster covers the whole box; the placed size
    // below, width / s, is then slightly larger than the box.
    auto width = static_cast<int>(std::max(1.0, std::ceil(box->width * s)));
    auto height = static_cast<int>(std::max(1.0, std::ceil(box->height * s)));
    // Maps the node's coordinates through parent, moves the box corner to the origin and scales to
    // pixels.
    auto placement = Transform::scale(s, s) * Transform::translate(-box->x, -box->y) * parent;
    // Drawn on a worker from a copy of the node, which may be a temporary of the caller's.
    auto make = [node = std::make_shared<Node const>(node), placement, width, height]() -> Result<StraightImage> {
        // cairo's own surface, which it knows starts clear (a surface over memory of ours would
        // composite the layers of blurs differently), and whose memory the image keeps.
        auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        // The shared_ptr destroys the surface when the last holder of the image lets go, so the
        // pixel data outlives this lambda.
        std::shared_ptr<void> memory(surface, [](void* s) { cairo_surface_destroy(static_cast<cairo_surface_t*>(s)); });
        // Fails when the stride differs from width × 4, because the conversion loop below reads
        // the rows as one packed block.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_stride(surface) != width * 4)
            return make_error("画像を作れません");
        auto* cr = cairo_create(surface);
        // Blurs here become images of about 350 ppi; a wide blur is as smooth on a coarser grid.
        svg::render_node(*node, cr, placement, svg::BlurResolution::Reduced);
        // The context is destroyed and the surface flushed before its data is read.
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        // The image points straight into cairo's buffer, which is converted in place below.
        StraightImage image { static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), cairo_image_surface_get_data(surface), std::move(memory) };
        std::size_t const bytes = static_cast<std::size_t>(width) * height * 4;
        // Premultiplied native-endian ARGB words become straight RGBA bytes where they are.
        auto* pixels = image.rgba;
        // Each word is read with memcpy in the native byte order of cairo's ARGB32, and the same
        // four bytes are then overwritten with R, G, B, A.
        for (std::size_t i = 0; i < bytes; i += 4) {
            std::uint32_t argb;
            std::memcpy(&argb, pixels + i, 4);
            write_straight(argb, pixels + i);
        }
        return image;
    };

    // The inverse of parent undoes the cm operators already in effect, so the box, measured in the
    // parent's space, can be placed directly and the raster lands where the node was.
    double det = parent.a * parent.d - parent.b * parent.c;
    Transform inverse { parent.d / det, -parent.b / det, -parent.c / det, parent.a / det,
        (parent.c * parent.f - parent.d * parent.e) / det, (parent.b * parent.e - parent.a * parent.f) / det };
    m_content.text += "q\n" + cm_operator(inverse);
    // width / s and height / s give the raster's extent back in box units.
    auto placed = place_image(std::move(make), { box->x, box->y, width / s, height / s }, opacity);
    if (!placed)
        return placed;
    m_content.text += "Q\n";
    return ok_status();
}

}

// Each call uses a fresh writer; all the state lives in context and content.
Status write_pdf_group(WriteContext& context, PageContent& content, Node const& group, Transform const& parent, double opacity, int depth)
{
    PageWriter writer(context, content);
    return writer.group(group, parent, opacity, depth);
}

}
