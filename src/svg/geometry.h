#pragma once

// The plain geometry of the parsed SVG tree: affine transforms, rectangles and paths in double
// precision, independent of the renderer so that the PDF writer can read the same tree.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace vd::svg {

/** A 2-D point. */
struct Vec2 {
    double x { 0 };
    double y { 0 };
};

/** An affine transform (a b c d e f) as SVG writes it: x' = a x + c y + e, y' = b x + d y + f. */
struct Transform {
    double a { 1 }, b { 0 }, c { 0 }, d { 1 }, e { 0 }, f { 0 };

    static Transform translate(double x, double y) { return { 1, 0, 0, 1, x, y }; }
    static Transform scale(double x, double y) { return { x, 0, 0, y, 0, 0 }; }
    static Transform rotate(double degrees)
    {
        double r = degrees * M_PI / 180.0;
        return { std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0 };
    }

    /** This transform applied after `inner`: (this * inner)(p) = this(inner(p)). */
    Transform operator*(Transform const& inner) const
    {
        return { a * inner.a + c * inner.b, b * inner.a + d * inner.b, a * inner.c + c * inner.d, b * inner.c + d * inner.d,
            a * inner.e + c * inner.f + e, b * inner.e + d * inner.f + f };
    }
    Vec2 apply(Vec2 p) const { return { a * p.x + c * p.y + e, b * p.x + d * p.y + f }; }
    bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
    bool is_finite() const
    {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) && std::isfinite(f);
    }
    bool is_invertible() const { return is_finite() && std::abs(a * d - b * c) > 1e-12; }
    /** How much the transform scales lengths along x and y (for blur radii and the like). */
    double scale_x() const { return std::hypot(a, b); }
    double scale_y() const { return std::hypot(c, d); }
};

/** An axis-aligned rectangle. */
struct Rect {
    double x { 0 }, y { 0 }, width { 0 }, height { 0 };

    double right() const { return x + width; }
    double bottom() const { return y + height; }
};

/** Grows a bounding box point by point; empty until the first point. */
class BoundsBuilder {
public:
    void add(Vec2 p)
    {
        m_min_x = std::min(m_min_x, p.x), m_min_y = std::min(m_min_y, p.y);
        m_max_x = std::max(m_max_x, p.x), m_max_y = std::max(m_max_y, p.y);
    }
    void add(Rect const& r, Transform const& t)
    {
        add(t.apply({ r.x, r.y })), add(t.apply({ r.right(), r.y }));
        add(t.apply({ r.x, r.bottom() })), add(t.apply({ r.right(), r.bottom() }));
    }
    std::optional<Rect> rect() const
    {
        if (m_min_x > m_max_x || m_min_y > m_max_y)
            return std::nullopt;
        return Rect { m_min_x, m_min_y, m_max_x - m_min_x, m_max_y - m_min_y };
    }

private:
    double m_min_x { std::numeric_limits<double>::infinity() }, m_min_y { std::numeric_limits<double>::infinity() };
    double m_max_x { -std::numeric_limits<double>::infinity() }, m_max_y { -std::numeric_limits<double>::infinity() };
};

/** One step of a path. Quadratic curves are raised to cubics when parsed. */
struct PathStep {
    /** The kind of step. */
    enum class Kind { MoveTo, LineTo, CubicTo, Close };
    Kind kind;
    Vec2 p1 {}, p2 {}, p3 {}; // MoveTo/LineTo use p1; CubicTo uses p1, p2 (controls) and p3
};

/** A path in user units. */
struct Path {
    std::vector<PathStep> steps;

    void move_to(Vec2 p) { steps.push_back({ PathStep::Kind::MoveTo, p }); }
    void line_to(Vec2 p) { steps.push_back({ PathStep::Kind::LineTo, p }); }
    void cubic_to(Vec2 c1, Vec2 c2, Vec2 p) { steps.push_back({ PathStep::Kind::CubicTo, c1, c2, p }); }
    void close() { steps.push_back({ PathStep::Kind::Close }); }
    bool empty() const { return steps.empty(); }

    /** The hull of the points and control points under `t` (never smaller than the shape). */
    void add_to(BoundsBuilder& bounds, Transform const& t) const
    {
        for (auto const& s : steps) {
            if (s.kind == PathStep::Kind::Close)
                continue;
            bounds.add(t.apply(s.p1));
            if (s.kind == PathStep::Kind::CubicTo)
                bounds.add(t.apply(s.p2)), bounds.add(t.apply(s.p3));
        }
    }
};

}
