#pragma once

// Lays text runs out into positioned glyph outlines: family resolution in the font database,
// per-character fallback, HarfBuzz shaping, and glyph outlines read once per parse.

#include "fonts/font_database.h"
#include "fonts/loaded_face.h"
#include "svg/tree.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vd::svg {

/** The font properties of a run. */
struct FontSpec {
    std::vector<std::string> families; // in preference order; generic names allowed
    double size { 12 };
    std::uint16_t weight { 400 };
    FontStyle style { FontStyle::Normal };
};

/** How a run whose families are all missing is drawn. */
enum class MissingFamily {
    NoGlyphs,    // outlining: nothing is drawn
    DefaultSans, // rasterising and PDF: the default sans face, then per-character fallback
};

/** Faces and glyph outlines opened during one parse; not shared between threads. */
class TextShaper {
public:
    TextShaper(FontsOnDemand fonts, MissingFamily missing)
        : m_fonts_on_demand(std::move(fonts))
        , m_missing(missing)
    {
    }

    /**
     * Shapes `text` with its baseline origin at (x, y) in user units and appends the glyphs.
     * Answers the advance (how far the pen moved along x).
     */
    double layout_run(FontSpec const& font, std::string_view text, double x, double y, std::vector<Glyph>& glyphs);

private:
    std::optional<std::uint32_t> primary_face(FontSpec const& font);
    std::optional<std::uint32_t> fallback_face(char32_t codepoint, FontSpec const& font);
    LoadedFace const* face(std::uint32_t id);
    std::shared_ptr<GlyphPath const> outline(std::uint32_t face_id, std::uint32_t glyph);

    FontsOnDemand m_fonts_on_demand;
    std::shared_ptr<FontDatabase const> m_fonts; // taken from the provider at the first run
    MissingFamily m_missing;
    std::map<std::uint32_t, std::shared_ptr<LoadedFace>> m_faces;
    std::map<std::tuple<char32_t, std::uint16_t, FontStyle>, std::optional<std::uint32_t>> m_fallbacks;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::shared_ptr<GlyphPath const>> m_outlines;
};

/** Splits a CSS font-family list into names, quotes removed. */
std::vector<std::string> parse_font_families(std::string_view text);

}
