#pragma once

// Text outlining: the glyphs of an SVG document's texts as closed anchor rings in the
// document's user space, set with the same fonts and layout as every export.

#include "common/result.h"
#include "fonts/font_database.h"
#include "fonts/glyph_path.h"
#include "lib/commands.h"
#include "outline/anchor_ring.h"
#include "svg/tree.h"

#include <memory>
#include <string>
#include <vector>

namespace vd {

/** One outlined glyph: the characters it stands for and its rings. */
struct OutlinedGlyph {
    std::string text;
    std::vector<Ring> contours;
};

/** The error when no glyph gave a ring. */
inline constexpr char kNoGlyphText[] = "文字の形を取り出せませんでした（空白だけか、フォントが見つかりません）";

/** The text elements of a parsed tree, depth-first in document order. */
std::vector<svg::Node const*> collect_text_nodes(svg::Tree const& tree);

/**
 * Converts a glyph path under `transform` (applied in single precision) into rings: quadratics
 * raised to cubics, handles and points rounded to thousandths, rings closed by `finish_ring`.
 */
std::vector<Ring> glyph_rings(GlyphPath const& path, svg::Transform const& transform);

/** Outlines every visible glyph of every text of the SVG; the parser's text or the no-glyph text on failure. */
Result<std::vector<OutlinedGlyph>> outline_svg_text(std::string const& svg, std::shared_ptr<FontDatabase const> fonts);

/** The `outline_text` result as JSON. */
nlohmann::ordered_json outlined_glyphs_json(std::vector<OutlinedGlyph> const& glyphs);

/** `outline_text`. */
std::vector<CommandSpec> outline_commands();

}
