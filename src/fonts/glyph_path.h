#pragma once

// A glyph's outline in font units, as the font draws it: single-precision points, quadratic
// steps kept (TrueType) beside cubic ones (CFF), so outlining can convert them exactly once.

#include <optional>
#include <vector>

namespace vd {

/** One drawing step of a glyph outline. */
struct GlyphStep {
    enum class Kind { MoveTo, LineTo, QuadTo, CurveTo, Close };
    Kind kind;
    float x1 { 0 }, y1 { 0 }; // first control point (QuadTo, CurveTo)
    float x2 { 0 }, y2 { 0 }; // second control point (CurveTo)
    float x { 0 }, y { 0 };   // end point (all but Close)
};

/** A glyph outline: the steps in drawing order. */
struct GlyphPath {
    std::vector<GlyphStep> steps;
};

/** The sink a font draws one glyph into; finishing gives nothing for an outline without segments. */
class GlyphPathBuilder {
public:
    void move_to(float x, float y) { m_path.steps.push_back({ GlyphStep::Kind::MoveTo, 0, 0, 0, 0, x, y }); }
    void line_to(float x, float y) { push({ GlyphStep::Kind::LineTo, 0, 0, 0, 0, x, y }); }
    void quad_to(float x1, float y1, float x, float y) { push({ GlyphStep::Kind::QuadTo, x1, y1, 0, 0, x, y }); }
    void curve_to(float x1, float y1, float x2, float y2, float x, float y) { push({ GlyphStep::Kind::CurveTo, x1, y1, x2, y2, x, y }); }
    void close() { m_path.steps.push_back({ GlyphStep::Kind::Close }); }

    std::optional<GlyphPath> finish()
    {
        if (!m_has_segment)
            return std::nullopt;
        return std::move(m_path);
    }

private:
    void push(GlyphStep step)
    {
        m_has_segment = true;
        m_path.steps.push_back(step);
    }

    GlyphPath m_path;
    bool m_has_segment { false };
};

}
