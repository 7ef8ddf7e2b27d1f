#pragma once

// Readers of SVG attribute values: numbers, lengths, colours, transform lists and path data.
// Each answers nothing for a value it cannot read, so the caller can fall back to the default.

#include "svg/geometry.h"
#include "svg/tree.h"

#include <optional>
#include <string_view>
#include <vector>

namespace vd::svg {

/** Reads a number at the start of `text` (CSS/SVG number grammar) and advances past it. */
std::optional<double> read_number(std::string_view& text);

/** Skips blanks and at most one comma. */
void skip_separator(std::string_view& text);

/** A list of numbers separated by blanks and/or commas; nothing when any item is malformed. */
std::optional<std::vector<double>> parse_number_list(std::string_view text);

/** What a percentage of a length refers to. */
struct LengthContext {
    double percent_base { 100 }; // the length that 100% stands for
    double font_size { 12 };     // for em and ex
};

/** A length with an optional unit (px, pt, pc, mm, cm, in, em, ex, %) in user units. */
std::optional<double> parse_length(std::string_view text, LengthContext const& context);

/** A colour: #rgb, #rrggbb, rgb(), rgba(), or a CSS colour keyword. */
std::optional<Color> parse_color(std::string_view text);

/** A transform list (matrix, translate, scale, rotate, skewX, skewY); nothing when malformed. */
std::optional<Transform> parse_transform(std::string_view text);

/**
 * Path data in user units: arcs become cubic curves, quadratics are raised to cubics. As SVG
 * asks, a path is drawn up to its first error; `complete` tells whether there was one.
 */
Path parse_path_data(std::string_view text, bool* complete = nullptr);

/** The referenced id of "url(#id)" (blanks and quotes allowed), or nothing. */
std::optional<std::string> parse_url_reference(std::string_view text);

/** Trims ASCII white space at both ends. */
std::string_view trim(std::string_view text);

}
