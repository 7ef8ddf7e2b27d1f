#pragma once

// The SVG parser: XML (pugixml) into the resolved tree the renderer, the bounds and the PDF
// writer read. Only `data:` URLs are ever read; nesting deeper than 1,024 elements is refused.

#include "common/result.h"
#include "fonts/font_database.h"
#include "svg/decoded_images.h"
#include "svg/text_layout.h"
#include "svg/tree.h"

#include <memory>
#include <string_view>

namespace vd::svg {

/** The deepest element nesting the parser, renderer and PDF walk accept. */
inline constexpr int kMaxNesting = 1024;

/** What the parser needs besides the text. */
struct ParseOptions {
    std::shared_ptr<FontDatabase const> fonts;
    FontsOnDemand fonts_on_demand; // used when `fonts` is null and a text needs fonts
    MissingFamily missing_family { MissingFamily::NoGlyphs };
    std::string default_family { "Times New Roman" };
    double default_font_size { 12 };
    double default_width { 100 };
    double default_height { 100 };
    /** Pictures already decoded by this render (a PDF shares one over its pages); none: the parse's own. */
    std::shared_ptr<DecodedImages> images;
};

/**
 * Parses SVG text into a tree. Fails with a short text of our own for text that is not XML, a
 * root that is not `svg`, an invalid size, too deep nesting, or an image that cannot be decoded.
 * Constructs outside our language are left out and noted in `Tree::unsupported`.
 */
Result<Tree> parse_svg(std::string_view text, ParseOptions const& options);

/** The transform that fits `view_box` into a `width` × `height` viewport by preserveAspectRatio. */
Transform view_box_transform(Rect const& view_box, std::string_view preserve_aspect_ratio, double width, double height);

}
