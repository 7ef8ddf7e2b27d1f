#include "svg/render.h"

#include "svg/bounds.h"

#include <algorithm>
#include <cmath>
#include <optional>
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
    explicit Renderer(cairo_t* cr, BlurResolution blur = BlurResolution::Full)
        : m_cr(cr)
        , m_blur(blur)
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
    BlurResolution m_blur;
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
    double sigma_x = node.blur->std_dev_x * t.scale_x() * device_x, sigma_y = node.blur->std_dev_y * t.scale_y() * device_y;
    int factor = m_blur == BlurResolution::Reduced ? reduced_blur_factor(sigma_x, sigma_y, width, height) : 1;
    if (data && factor > 1)
        gaussian_blur_reduced(data, width, height, stride, sigma_x, sigma_y, factor);
    else if (data)
        gaussian_blur(data, width, height, stride, sigma_x, sigma_y);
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

int reduced_blur_factor(double sigma_x, double sigma_y, int width, int height)
{
    // A quarter of the smaller deviation (never more than half of it), and at least 64 blocks
    // along the shorter side: a blur that wide against its surface is shaped mostly by where
    // each box pass cuts it off at the edges, which a coarser grid follows less closely.
    // Measured on squares, stars, hairlines and cut-off regions, both keep the largest
    // difference from the full-resolution blur to about 2 levels of 255.
    double smaller = std::min(sigma_x, sigma_y);
    int side = std::min(width, height);
    if (!(smaller >= 8) || side < 128)
        return 1;
    return static_cast<int>(std::min({ smaller / 4, side / 64.0, 64.0 }));
}

namespace {

// The three boxes `blur_lines` uses for a deviation of at least 2 on a line of `count`: sizes and
// the samples left of the centre, so that the coarse blur can follow each of them.
struct BoxPlan {
    int size[3];
    int left[3];
};

BoxPlan box_plan(double sigma, int count)
{
    double box = std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5);
    int d = static_cast<int>(std::min<double>(box, longest_useful_box(count)));
    if (d % 2 == 1)
        return { { d, d, d }, { d / 2, d / 2, d / 2 } };
    return { { d, d, d + 1 }, { d / 2, d / 2 - 1, d / 2 } };
}

// One box's weights; index 0 is the offset `-first` (the sample `first` to the left).
std::vector<double> box_kernel(BoxPlan const& plan, int pass, int& first)
{
    int size = std::max(plan.size[pass], 1);
    first = size == 1 ? 0 : plan.left[pass];
    return std::vector<double>(static_cast<std::size_t>(size), 1.0 / size);
}

// The coarse grid's kernel: the full kernel spread evenly over each of its samples, cut into
// blocks of `step` full pixels centred on the coarse taps. `step` is a little over the block
// width, which narrows the kernel by the spread that averaging down and scaling up add.
std::vector<double> coarse_kernel(std::vector<double> const& kernel, int first, double step, int radius)
{
    // The full kernel's cumulative weight at a position x (in full pixels from the centre).
    auto cumulative = [&](double x) {
        double total = 0;
        for (std::size_t i = 0; i < kernel.size(); ++i) {
            double start = static_cast<double>(i) - first - 0.5;
            total += kernel[i] * std::clamp(x - start, 0.0, 1.0);
        }
        return total;
    };
    std::vector<double> coarse(2 * static_cast<std::size_t>(radius) + 1);
    double sum = 0;
    for (int j = -radius; j <= radius; ++j)
        sum += coarse[j + radius] = cumulative((j + 0.5) * step) - cumulative((j - 0.5) * step);
    for (auto& w : coarse)
        w /= sum > 0 ? sum : 1;
    return coarse;
}

// One pass of a kernel of 2 × radius + 1 taps over `lines` lines of four float channels.
void float_pass(std::vector<float>& pixels, int lines, int count, std::size_t line_step, std::size_t step, std::vector<double> const& kernel)
{
    int radius = static_cast<int>(kernel.size() / 2);
    std::vector<float> copy(static_cast<std::size_t>(count) * 4);
    for (int l = 0; l < lines; ++l) {
        float* line = pixels.data() + l * line_step;
        for (int i = 0; i < count; ++i)
            std::copy_n(line + i * step, 4, &copy[static_cast<std::size_t>(i) * 4]);
        for (int i = 0; i < count; ++i) {
            double sums[4] = { 0, 0, 0, 0 };
            int from = std::max(-radius, -i), to = std::min(radius, count - 1 - i);
            for (int k = from; k <= to; ++k) {
                double w = kernel[k + radius];
                float const* p = &copy[static_cast<std::size_t>(i + k) * 4];
                for (int c = 0; c < 4; ++c)
                    sums[c] += w * p[c];
            }
            for (int c = 0; c < 4; ++c)
                line[i * step + c] = static_cast<float>(sums[c]);
        }
    }
}

// The coarse kernels for one direction, one per box: each box cuts the blur off at the line's
// ends, so the boxes are kept apart. Nothing when the blur is too wide for its line (the
// full-resolution blur is as cheap there).
std::optional<std::vector<std::vector<double>>> coarse_kernels_for(double sigma, int count, int small_count, double block)
{
    if (!(sigma >= 2))
        return std::nullopt;
    auto plan = box_plan(sigma, count);
    if (plan.size[2] > 2 * count)
        return std::nullopt;
    double variance = 0;
    for (int pass = 0; pass < 3; ++pass)
        variance += (double(plan.size[pass]) * plan.size[pass] - 1) / 12;
    // Averaging down adds (f² - 1) / 12, scaling up f² / 6, and cutting each box into blocks
    // f² / 12; the blocks are narrowed to take that back.
    double f = block;
    double added = (f * f - 1) / 12 + f * f / 6 + f * f / 12;
    double shrink = std::sqrt(std::max(0.25, 1 - added / std::max(variance, 1e-9)));
    std::vector<std::vector<double>> kernels;
    for (int pass = 0; pass < 3; ++pass) {
        int first = 0;
        auto kernel = box_kernel(plan, pass, first);
        int reach = std::max(first, static_cast<int>(kernel.size()) - 1 - first);
        int radius = std::min(small_count, static_cast<int>(std::ceil((reach + 1) * shrink / f)) + 1);
        kernels.push_back(coarse_kernel(kernel, first, f / shrink, radius));
    }
    return kernels;
}

// Where each full pixel of a line goes on a grid of `small_count` blocks that cover the line
// exactly (blocks `count / small_count` pixels wide): a pixel straddling a block border is
// shared between the two blocks by the part of it each holds.
struct Share {
    int block;
    float first; // the part in `block`; the rest goes to `block + 1`
};

std::vector<Share> shares(int count, int small_count)
{
    double width = static_cast<double>(count) / small_count;
    std::vector<Share> out(count);
    for (int x = 0; x < count; ++x) {
        int block = std::min(static_cast<int>(x / width), small_count - 1);
        double border = (block + 1) * width;
        float first = border < x + 1 && block + 1 < small_count ? static_cast<float>(border - x) : 1.0f;
        out[x] = { block, first };
    }
    return out;
}

// Where each full pixel's centre lies between block centres: the two blocks and the weight of
// the second. Within half a block of an end, the two nearest blocks are extended in a line.
struct Tap {
    int i0, i1;
    float t;
};

std::vector<Tap> taps(int count, int small_count)
{
    double width = static_cast<double>(count) / small_count;
    std::vector<Tap> out(count);
    for (int i = 0; i < count; ++i) {
        double u = (i + 0.5) / width - 0.5;
        int i0 = small_count < 2 ? 0 : std::clamp(static_cast<int>(std::floor(u)), 0, small_count - 2);
        int i1 = small_count < 2 ? 0 : i0 + 1;
        out[i] = { i0, i1, static_cast<float>(u - i0) };
    }
    return out;
}

}

void gaussian_blur_reduced(std::uint32_t* pixels, int width, int height, int stride_words, double sigma_x, double sigma_y, int factor)
{
    if (factor <= 1 || width <= 0 || height <= 0) {
        gaussian_blur(pixels, width, height, stride_words, sigma_x, sigma_y);
        return;
    }
    // The grid covers the surface exactly, so that the blur is cut off where the surface ends,
    // as the full-resolution passes cut it.
    int small_width = (width + factor - 1) / factor, small_height = (height + factor - 1) / factor;
    double block_x = static_cast<double>(width) / small_width, block_y = static_cast<double>(height) / small_height;
    auto across = coarse_kernels_for(sigma_x, width, small_width, block_x);
    auto down = coarse_kernels_for(sigma_y, height, small_height, block_y);
    if (!across || !down) {
        gaussian_blur(pixels, width, height, stride_words, sigma_x, sigma_y);
        return;
    }
    // Down: each block's mean. Channels as floats from here on, so that no pass rounds.
    std::vector<float> small(static_cast<std::size_t>(small_width) * small_height * 4, 0.0f);
    auto column_shares = shares(width, small_width), row_shares = shares(height, small_height);
    std::vector<float> line(static_cast<std::size_t>(small_width) * 4);
    for (int y = 0; y < height; ++y) {
        std::fill(line.begin(), line.end(), 0.0f);
        auto const* row = pixels + static_cast<std::size_t>(y) * stride_words;
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = row[x];
            float value[4] = { float(p & 255), float((p >> 8) & 255), float((p >> 16) & 255), float(p >> 24) };
            auto const& share = column_shares[x];
            float* out = &line[static_cast<std::size_t>(share.block) * 4];
            for (int c = 0; c < 4; ++c)
                out[c] += value[c] * share.first;
            if (share.first < 1.0f)
                for (int c = 0; c < 4; ++c)
                    out[4 + c] += value[c] * (1.0f - share.first);
        }
        auto const& share = row_shares[y];
        float* first = &small[static_cast<std::size_t>(share.block) * small_width * 4];
        for (std::size_t i = 0; i < line.size(); ++i)
            first[i] += line[i] * share.first;
        if (share.first < 1.0f) {
            float* second = first + static_cast<std::size_t>(small_width) * 4;
            for (std::size_t i = 0; i < line.size(); ++i)
                second[i] += line[i] * (1.0f - share.first);
        }
    }
    float const area = static_cast<float>(block_x * block_y);
    for (auto& v : small)
        v /= area;
    for (auto const& kernel : *across)
        float_pass(small, small_height, small_width, static_cast<std::size_t>(small_width) * 4, 4, kernel);
    for (auto const& kernel : *down)
        float_pass(small, small_width, small_height, 4, static_cast<std::size_t>(small_width) * 4, kernel);

    // Up: each pixel's centre read between the four nearest block centres.
    auto columns = taps(width, small_width), rows = taps(height, small_height);
    std::vector<float> upper(static_cast<std::size_t>(width) * 4), lower(static_cast<std::size_t>(width) * 4);
    auto widen = [&](int small_row, std::vector<float>& out_line) {
        float const* source = &small[static_cast<std::size_t>(small_row) * small_width * 4];
        for (int x = 0; x < width; ++x) {
            auto const& tap = columns[x];
            float const* p = source + static_cast<std::size_t>(tap.i0) * 4;
            float const* q = source + static_cast<std::size_t>(tap.i1) * 4;
            for (int c = 0; c < 4; ++c)
                out_line[static_cast<std::size_t>(x) * 4 + c] = p[c] + (q[c] - p[c]) * tap.t;
        }
    };
    int upper_row = -1, lower_row = -1;
    for (int y = 0; y < height; ++y) {
        auto const& tap = rows[y];
        if (upper_row != tap.i0) {
            if (lower_row == tap.i0)
                std::swap(upper, lower), std::swap(upper_row, lower_row);
            else
                widen(tap.i0, upper), upper_row = tap.i0;
        }
        if (lower_row != tap.i1)
            widen(tap.i1, lower), lower_row = tap.i1;
        auto* row = pixels + static_cast<std::size_t>(y) * stride_words;
        for (int x = 0; x < width; ++x) {
            std::uint32_t channel[4];
            for (int c = 0; c < 4; ++c) {
                float a = upper[static_cast<std::size_t>(x) * 4 + c], b = lower[static_cast<std::size_t>(x) * 4 + c];
                channel[c] = static_cast<std::uint32_t>(std::clamp(a + (b - a) * tap.t + 0.5f, 0.0f, 255.0f));
            }
            // Premultiplied colour never exceeds its alpha.
            std::uint32_t out = channel[3] << 24;
            for (int c = 0; c < 3; ++c)
                out |= std::min(channel[c], channel[3]) << (8 * c);
            row[x] = out;
        }
    }
}

void render_node(Node const& node, cairo_t* cr, Transform const& parent, BlurResolution blur)
{
    Renderer renderer(cr, blur);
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
