/*
 * Computes axis-aligned boxes of parsed nodes in their parent's space. path_bounds transforms each
 * curve's points first and then solves the curve's derivative for interior extremes, so the box is
 * tight, not a hull of control points. node_bounds composes the node's transform onto the parent's
 * and recurses through groups, collecting points in a BoundsBuilder that stays empty until a point
 * arrives. For Visual boxes it also widens the box by stroke reach and blur spread, then cuts it
 * to the blur region and to the clip's box.
 */
#include "svg/bounds.h"

#include <cmath>

namespace vd::svg {

namespace {

// The parameters in (0, 1) where one coordinate of a cubic has an extreme.
int cubic_extremes(double p0, double p1, double p2, double p3, double out[2])
{
    // B'(t)/3 = a t² + b t + c for one coordinate; for p = 0, 1, 1, 0 this gives a = 0, b = -2, c
    // = 1.
    double a = -p0 + 3 * p1 - 3 * p2 + p3, b = 2 * (p0 - 2 * p1 + p2), c = p1 - p0;
    int n = 0;
    auto keep = [&](double t) {
        if (t > 0 && t < 1)
            out[n++] = t;
    };
    // A near-zero a leaves a linear derivative: for 0, 1, 1, 0 the root is -1 / -2 = 0.5. If b is
    // also near zero the coordinate has no interior extreme.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12)
            keep(-c / b);
        return n;
    }
    double disc = b * b - 4 * a * c;
    // A negative discriminant means the derivative never reaches zero, so the coordinate is
    // monotone and its endpoints bound it.
    if (disc < 0)
        return 0;
    double root = std::sqrt(disc);
    // Only parameters strictly inside (0, 1) are kept; the caller adds the start and end points
    // itself.
    keep((-b + root) / (2 * a));
    keep((-b - root) / (2 * a));
    return n;
}

// Bernstein form of the cubic; t = 0 gives p0 and t = 1 gives p3.
Vec2 cubic_at(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t)
{
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return { a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y };
}

// Glyphs add their on-curve and control points, so a text box is the control hull and may be wider
// than the outline. Close adds nothing; x1,y1 count for every kind other than MoveTo and LineTo,
// and x2,y2 only for CurveTo.
void add_glyph(BoundsBuilder& bounds, GlyphPath const& path, Transform const& t)
{
    for (auto const& s : path.steps) {
        if (s.kind == GlyphStep::Kind::Close)
            continue;
        bounds.add(t.apply({ s.x, s.y }));
        if (s.kind != GlyphStep::Kind::MoveTo && s.kind != GlyphStep::Kind::LineTo)
            bounds.add(t.apply({ s.x1, s.y1 }));
        if (s.kind == GlyphStep::Kind::CurveTo)
            bounds.add(t.apply({ s.x2, s.y2 }));
    }
}

// Nothing when either box is missing or when the overlap has no area; boxes that only touch at an
// edge also give nothing.
std::optional<Rect> intersect(std::optional<Rect> a, std::optional<Rect> const& b)
{
    if (!a || !b)
        return std::nullopt;
    double x0 = std::max(a->x, b->x), y0 = std::max(a->y, b->y);
    double x1 = std::min(a->right(), b->right()), y1 = std::min(a->bottom(), b->bottom());
    if (x1 <= x0 || y1 <= y0)
        return std::nullopt;
    return Rect { x0, y0, x1 - x0, y1 - y0 };
}

}

// The control points are transformed before solving. An affine image of a cubic is the cubic of
// the transformed points, so the extremes found are exact in the target space, even under
// rotation.
std::optional<Rect> path_bounds(Path const& path, Transform const& t)
{
    BoundsBuilder bounds;
    Vec2 current {};
    for (auto const& s : path.steps) {
        switch (s.kind) {
        case PathStep::Kind::MoveTo:
        case PathStep::Kind::LineTo:
            current = t.apply(s.p1);
            bounds.add(current);
            break;
        case PathStep::Kind::CubicTo: {
            Vec2 p1 = t.apply(s.p1), p2 = t.apply(s.p2), p3 = t.apply(s.p3);
            double ts[2];
            int n = cubic_extremes(current.x, p1.x, p2.x, p3.x, ts);
            for (int i = 0; i < n; ++i)
                bounds.add(cubic_at(current, p1, p2, p3, ts[i]));
            // The y extremes are solved separately from the x ones. Each extreme adds the whole
            // curve point at that parameter.
            n = cubic_extremes(current.y, p1.y, p2.y, p3.y, ts);
            for (int i = 0; i < n; ++i)
                bounds.add(cubic_at(current, p1, p2, p3, ts[i]));
            bounds.add(p3);
            current = p3;
            break;
        }
        // Close returns to a point that is already in the box.
        case PathStep::Kind::Close:
            break;
        }
    }
    // Nothing when no step contributed a point, for example an empty path.
    return bounds.rect();
}

std::optional<Rect> node_bounds(Node const& node, Transform const& parent, BoundsKind kind)
{
    // Every box below is measured under the parent's transform followed by the node's own.
    Transform t = parent * node.transform;
    BoundsBuilder bounds;
    switch (node.kind) {
    case Node::Kind::Group:
        // A child's box comes back already in the space this node reports in, so it is added
        // untransformed.
        for (auto const& child : node.children)
            if (auto box = node_bounds(child, t, kind))
                bounds.add(*box, Transform {});
        break;
    case Node::Kind::Shape:
        if (auto box = path_bounds(node.path, t)) {
            if (kind == BoundsKind::Visual && node.stroke) {
                // Half the width, grown by the miter limit for sharp joins, scaled into this space.
                double reach = node.stroke->width / 2 * std::max(1.0, node.stroke->miter_limit) * std::max(t.scale_x(), t.scale_y());
                box = Rect { box->x - reach, box->y - reach, box->width + 2 * reach, box->height + 2 * reach };
            }
            bounds.add(*box, Transform {});
        }
        break;
    case Node::Kind::Image:
        // An image adds the four corners of its view rectangle, so under rotation its box is the
        // rotated rectangle's hull.
        bounds.add(node.view, t);
        break;
    case Node::Kind::Text:
        for (auto const& span : node.spans)
            for (auto const& glyph : span.glyphs)
                if (glyph.outline)
                    add_glyph(bounds, *glyph.outline, t * glyph.transform);
        break;
    }
    auto box = bounds.rect();
    // Fill boxes skip the stroke, blur and clip adjustments.
    if (kind == BoundsKind::Visual) {
        if (node.blur && box) {
            // A blur spreads about three standard deviations, never past its region.
            double spread = 3 * std::max(node.blur->std_dev_x, node.blur->std_dev_y) * std::max(t.scale_x(), t.scale_y());
            box = Rect { box->x - spread, box->y - spread, box->width + 2 * spread, box->height + 2 * spread };
            BoundsBuilder region;
            // The blur region is in the node's user space. Its corners are taken under t, and the
            // intersection below may leave no box.
            region.add(node.blur->region, t);
            box = intersect(box, region.rect());
        }
        if (node.clip) {
            BoundsBuilder clip;
            // Each clip shape is placed by t, then the clip's transform, then the shape's own
            // transform.
            for (auto const& shape : node.clip->shapes)
                if (auto b = path_bounds(shape.path, t * node.clip->transform * shape.transform))
                    clip.add(*b, Transform {});
            // A clip with no shapes has no box, so the node gets no visual box at all.
            box = intersect(box, clip.rect());
        }
    }
    return box;
}

}
