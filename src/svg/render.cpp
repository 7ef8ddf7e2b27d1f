#include "svg/render.h"

#include "svg/bounds.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <cairo.h>

namespace vd::svg {

namespace {

cairo_matrix_t to_cairo(Transform const& t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.e, t.f);
    return m;
}

Transform from_cairo(cairo_matrix_t const& m) { return { m.xx, m.yx, m.xy, m.yy, m.x0, m.y0 }; }

void append_path(cairo_t* cr, Path const& path)
{
    for (auto const& s : path.steps) {
        switch (s.kind) {
        case PathStep::Kind::MoveTo:
            cairo_move_to(cr, s.p1.x, s.p1.y);
            break;
        case PathStep::Kind::LineTo:
            cairo_line_to(cr, s.p1.x, s.p1.y);
            break;
        case PathStep::Kind::CubicTo:
            cairo_curve_to(cr, s.p1.x, s.p1.y, s.p2.x, s.p2.y, s.p3.x, s.p3.y);
            break;
        case PathStep::Kind::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

void append_glyph(cairo_t* cr, GlyphPath const& path)
{
    double cx = 0, cy = 0;
    for (auto const& s : path.steps) {
        switch (s.kind) {
        case GlyphStep::Kind::MoveTo:
            cairo_move_to(cr, s.x, s.y);
            break;
        case GlyphStep::Kind::LineTo:
            cairo_line_to(cr, s.x, s.y);
            break;
        case GlyphStep::Kind::QuadTo:
            cairo_curve_to(cr, cx + 2.0 / 3 * (s.x1 - cx), cy + 2.0 / 3 * (s.y1 - cy), s.x + 2.0 / 3 * (s.x1 - s.x),
                s.y + 2.0 / 3 * (s.y1 - s.y), s.x, s.y);
            break;
        case GlyphStep::Kind::CurveTo:
            cairo_curve_to(cr, s.x1, s.y1, s.x2, s.y2, s.x, s.y);
            break;
        case GlyphStep::Kind::Close:
            cairo_close_path(cr);
            break;
        }
        if (s.kind != GlyphStep::Kind::Close)
            cx = s.x, cy = s.y;
    }
}

// Sets the paint as the source in the current user space; false when it paints nothing.
bool set_source(cairo_t* cr, Paint const& paint)
{
    switch (paint.kind) {
    case Paint::Kind::None:
        return false;
    case Paint::Kind::Color:
        cairo_set_source_rgba(cr, paint.color.r, paint.color.g, paint.color.b, paint.color.a);
        return true;
    case Paint::Kind::Gradient: {
        auto const& g = *paint.gradient;
        if (!g.transform.is_invertible())
            return false;
        cairo_pattern_t* pattern = g.kind == Gradient::Kind::Linear ? cairo_pattern_create_linear(g.x1, g.y1, g.x2, g.y2)
                                                                    : cairo_pattern_create_radial(g.fx, g.fy, 0, g.cx, g.cy, g.r);
        for (auto const& stop : g.stops)
            cairo_pattern_add_color_stop_rgba(pattern, stop.offset, stop.color.r, stop.color.g, stop.color.b, stop.color.a);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        auto matrix = to_cairo(g.transform);
        cairo_matrix_invert(&matrix);
        cairo_pattern_set_matrix(pattern, &matrix);
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
        return true;
    }
    }
    return false;
}

void set_stroke(cairo_t* cr, Stroke const& stroke)
{
    cairo_set_line_width(cr, stroke.width);
    cairo_set_line_join(cr, stroke.join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : stroke.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, stroke.cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND : stroke.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
    cairo_set_miter_limit(cr, stroke.miter_limit);
}

class Renderer {
public:
    explicit Renderer(cairo_t* cr)
        : m_cr(cr)
    {
    }

    void node(Node const& node, Transform const& parent);

private:
    void content(Node const& node, Transform const& t);
    void shape(Node const& node, Transform const& t);
    void image(Node const& node, Transform const& t);
    void text(Node const& node, Transform const& t);
    void clip(ClipPath const& clip, Transform const& t);
    void blur_and_paint(cairo_pattern_t* group, Node const& node, Transform const& t);

    cairo_t* m_cr;
};

void Renderer::node(Node const& node, Transform const& parent)
{
    Transform t = parent * node.transform;
    if (node.opacity <= 0 || !t.is_invertible())
        return;
    cairo_save(m_cr);
    if (node.clip)
        clip(*node.clip, t);
    bool layer = node.opacity < 1 || node.blur;
    if (!layer) {
        content(node, t);
        cairo_restore(m_cr);
        return;
    }
    // A layer covers only what the node may paint, so its memory follows the node, not the page.
    auto box = node_bounds(node, parent, BoundsKind::Visual);
    if (!box) {
        cairo_restore(m_cr);
        return;
    }
    cairo_identity_matrix(m_cr);
    cairo_rectangle(m_cr, std::floor(box->x) - 1, std::floor(box->y) - 1, std::ceil(box->width) + 3, std::ceil(box->height) + 3);
    cairo_clip(m_cr);
    double x0, y0, x1, y1;
    cairo_clip_extents(m_cr, &x0, &y0, &x1, &y1);
    if (x1 <= x0 || y1 <= y0) {
        cairo_restore(m_cr);
        return;
    }
    cairo_push_group(m_cr);
    content(node, t);
    cairo_pattern_t* group = cairo_pop_group(m_cr);
    if (cairo_pattern_status(group) == CAIRO_STATUS_SUCCESS) {
        if (node.blur)
            blur_and_paint(group, node, t);
        else {
            cairo_set_source(m_cr, group);
            cairo_paint_with_alpha(m_cr, node.opacity);
        }
    }
    cairo_pattern_destroy(group);
    cairo_restore(m_cr);
}

void Renderer::clip(ClipPath const& clip, Transform const& t)
{
    // The shapes are clipped as one path with the first shape's rule. Exact for one shape (the
    // serializer always writes one); several shapes that overlap may not unite exactly.
    cairo_new_path(m_cr);
    if (clip.shapes.empty()) {
        cairo_identity_matrix(m_cr);
        cairo_rectangle(m_cr, 0, 0, 0, 0);
        cairo_clip(m_cr);
        return;
    }
    FillRule rule = clip.shapes.front().rule;
    for (auto const& shape : clip.shapes) {
        Transform st = t * clip.transform * shape.transform;
        if (!st.is_invertible())
            continue;
        auto m = to_cairo(st);
        cairo_set_matrix(m_cr, &m);
        append_path(m_cr, shape.path);
    }
    cairo_set_fill_rule(m_cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_cr);
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
}

void Renderer::content(Node const& node, Transform const& t)
{
    switch (node.kind) {
    case Node::Kind::Group:
        for (auto const& child : node.children)
            this->node(child, t);
        break;
    case Node::Kind::Shape:
        shape(node, t);
        break;
    case Node::Kind::Image:
        image(node, t);
        break;
    case Node::Kind::Text:
        text(node, t);
        break;
    }
}

void Renderer::shape(Node const& node, Transform const& t)
{
    auto m = to_cairo(t);
    cairo_set_matrix(m_cr, &m);
    cairo_new_path(m_cr);
    append_path(m_cr, node.path);
    if (set_source(m_cr, node.fill)) {
        cairo_set_fill_rule(m_cr, node.fill_rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill_preserve(m_cr);
    }
    if (node.stroke && set_source(m_cr, node.stroke->paint)) {
        set_stroke(m_cr, *node.stroke);
        cairo_stroke_preserve(m_cr);
    }
    cairo_new_path(m_cr);
}

void Renderer::image(Node const& node, Transform const& t)
{
    auto const& picture = *node.image;
    if (node.view.width <= 0 || node.view.height <= 0)
        return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(picture.pixels.data())), CAIRO_FORMAT_ARGB32,
        static_cast<int>(picture.width), static_cast<int>(picture.height), static_cast<int>(picture.width * 4));
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        Transform placed = t * Transform { node.view.width / picture.width, 0, 0, node.view.height / picture.height, node.view.x, node.view.y };
        auto m = to_cairo(placed);
        cairo_set_matrix(m_cr, &m);
        cairo_set_source_surface(m_cr, surface, 0, 0);
        cairo_pattern_set_extend(cairo_get_source(m_cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(m_cr), CAIRO_FILTER_GOOD);
        cairo_new_path(m_cr);
        cairo_rectangle(m_cr, 0, 0, picture.width, picture.height);
        cairo_fill(m_cr);
    }
    cairo_surface_destroy(surface);
}

void Renderer::text(Node const& node, Transform const& t)
{
    for (auto const& span : node.spans) {
        if (!span.visible)
            continue;
        auto m = to_cairo(t);
        cairo_set_matrix(m_cr, &m);
        cairo_new_path(m_cr);
        for (auto const& glyph : span.glyphs) {
            if (!glyph.outline || !(t * glyph.transform).is_invertible())
                continue;
            cairo_save(m_cr);
            auto g = to_cairo(glyph.transform);
            cairo_transform(m_cr, &g);
            append_glyph(m_cr, *glyph.outline);
            cairo_restore(m_cr);
        }
        if (set_source(m_cr, span.fill)) {
            cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_WINDING);
            cairo_fill_preserve(m_cr);
        }
        if (span.stroke && set_source(m_cr, span.stroke->paint)) {
            set_stroke(m_cr, *span.stroke);
            cairo_stroke_preserve(m_cr);
        }
        cairo_new_path(m_cr);
    }
}

void Renderer::blur_and_paint(cairo_pattern_t* group, Node const& node, Transform const& t)
{
    cairo_surface_t* surface = nullptr;
    if (cairo_pattern_get_surface(group, &surface) != CAIRO_STATUS_SUCCESS
        || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return;
    cairo_surface_flush(surface);
    auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface) / 4;
    double device_x = 1, device_y = 1;
    cairo_surface_get_device_scale(surface, &device_x, &device_y);
    if (data)
        gaussian_blur(data, width, height, stride, node.blur->std_dev_x * t.scale_x() * device_x, node.blur->std_dev_y * t.scale_y() * device_y);
    cairo_surface_mark_dirty(surface);

    // The result shows only inside the filter region.
    auto m = to_cairo(t);
    cairo_set_matrix(m_cr, &m);
    cairo_new_path(m_cr);
    auto const& r = node.blur->region;
    cairo_rectangle(m_cr, r.x, r.y, r.width, r.height);
    cairo_clip(m_cr);
    cairo_identity_matrix(m_cr);
    cairo_set_source(m_cr, group);
    cairo_paint_with_alpha(m_cr, node.opacity);
}

// One pass of a box blur of `size` along a line of `count` samples `step` words apart, with the
// box's left part `left` samples long (the SVG approximation shifts even boxes by one).
void box_pass(std::uint32_t* line, int count, int step, int size, int left, std::vector<std::uint32_t>& scratch)
{
    if (size <= 1 || count <= 0)
        return;
    scratch.resize(count);
    for (int i = 0; i < count; ++i)
        scratch[i] = line[i * step];
    int right = size - 1 - left;
    std::uint32_t sums[4] = { 0, 0, 0, 0 };
    auto add = [&](long i, int sign) {
        if (i < 0 || i >= count)
            return;
        std::uint32_t p = scratch[i];
        for (int c = 0; c < 4; ++c)
            sums[c] += sign * ((p >> (8 * c)) & 255);
    };
    // Only samples inside the line count, so the window's start costs the line's length at
    // most, however wide the box.
    for (int i = std::max(-left, 0); i <= std::min(right, count - 1); ++i)
        add(i, 1);
    for (int i = 0; i < count; ++i) {
        std::uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= std::min<std::uint32_t>(255, (sums[c] + size / 2) / size) << (8 * c);
        line[i * step] = out;
        add(long(i) - left, -1);
        add(long(i) + right + 1, 1);
    }
}

// An exact Gaussian kernel for small deviations, where three boxes are too coarse.
void kernel_pass(std::uint32_t* line, int count, int step, double sigma, std::vector<std::uint32_t>& scratch)
{
    int radius = static_cast<int>(std::ceil(sigma * 3));
    std::vector<double> weights(2 * radius + 1);
    double total = 0;
    for (int i = -radius; i <= radius; ++i)
        total += weights[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
    scratch.resize(count);
    for (int i = 0; i < count; ++i)
        scratch[i] = line[i * step];
    for (int i = 0; i < count; ++i) {
        double sums[4] = { 0, 0, 0, 0 };
        for (int k = -radius; k <= radius; ++k) {
            int j = i + k;
            if (j < 0 || j >= count)
                continue;
            for (int c = 0; c < 4; ++c)
                sums[c] += weights[k + radius] * ((scratch[j] >> (8 * c)) & 255);
        }
        std::uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= static_cast<std::uint32_t>(std::clamp(std::round(sums[c] / total), 0.0, 255.0)) << (8 * c);
        line[i * step] = out;
    }
}

// A box longer than this turns every sample of a line of `count` to 0 in its first pass (the
// window's sum, at most 255 × count, rounds to 0 once divided by more than twice that), as does
// every longer box; boxes are capped here, which keeps the pixels and bounds the arithmetic.
int longest_useful_box(int count) { return 2 * 255 * std::max(count, 1) + 2; }

void blur_lines(std::uint32_t* pixels, int lines, int count, int line_step, int step, double sigma)
{
    if (!(sigma > 0))
        return;
    std::vector<std::uint32_t> scratch;
    if (sigma < 2) {
        for (int l = 0; l < lines; ++l)
            kernel_pass(pixels + l * line_step, count, step, sigma, scratch);
        return;
    }
    // SVG 1.1's three-box approximation of a Gaussian.
    double box = std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5);
    int d = static_cast<int>(std::min<double>(box, longest_useful_box(count)));
    for (int l = 0; l < lines; ++l) {
        auto* line = pixels + l * line_step;
        if (d % 2 == 1) {
            for (int k = 0; k < 3; ++k)
                box_pass(line, count, step, d, d / 2, scratch);
        } else {
            box_pass(line, count, step, d, d / 2, scratch);
            box_pass(line, count, step, d, d / 2 - 1, scratch);
            box_pass(line, count, step, d + 1, d / 2, scratch);
        }
    }
}

}

void gaussian_blur(std::uint32_t* pixels, int width, int height, int stride_words, double sigma_x, double sigma_y)
{
    blur_lines(pixels, height, width, stride_words, 1, sigma_x);
    blur_lines(pixels, width, height, 1, stride_words, sigma_y);
}

void render_node(Node const& node, cairo_t* cr, Transform const& parent)
{
    Renderer renderer(cr);
    renderer.node(node, parent);
}

void render_tree(Tree const& tree, cairo_t* cr)
{
    cairo_matrix_t base;
    cairo_get_matrix(cr, &base);
    Renderer renderer(cr);
    renderer.node(tree.root, from_cairo(base) * tree.view_transform);
}

}
