#pragma once

// The parsed SVG tree: every reference resolved, every length in user units, text already laid
// out into positioned glyph outlines, images already decoded. The renderer, the bounds and the
// PDF writer read only this tree, never XML.

#include "fonts/glyph_path.h"
#include "images/image.h"
#include "svg/geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vd::svg {

/** A straight (not premultiplied) colour, each channel 0 to 1. */
struct Color {
    double r { 0 }, g { 0 }, b { 0 }, a { 1 };
};

/** One colour stop of a gradient. */
struct GradientStop {
    double offset { 0 }; // 0 to 1, never below the previous stop's
    Color color;         // stop-opacity folded into the alpha
};

/** A gradient in the user space of the element it paints (bounding-box units already resolved). */
struct Gradient {
    enum class Kind { Linear, Radial };
    Kind kind { Kind::Linear };
    double x1 { 0 }, y1 { 0 }, x2 { 1 }, y2 { 0 };        // linear
    double cx { 0.5 }, cy { 0.5 }, r { 0.5 }, fx { 0.5 }, fy { 0.5 }; // radial
    Transform transform;
    std::vector<GradientStop> stops; // at least two
};

/** What fills or strokes a shape. */
struct Paint {
    enum class Kind { None, Color, Gradient };
    Kind kind { Kind::None };
    Color color;
    std::shared_ptr<Gradient const> gradient;
};

/** How the inside of a path is decided. */
enum class FillRule { NonZero, EvenOdd };
/** How stroke segments meet. */
enum class LineJoin { Miter, Round, Bevel };
/** How open stroke ends look. */
enum class LineCap { Butt, Round, Square };

/** A stroke: its paint and geometry. */
struct Stroke {
    Paint paint;
    double width { 1 };
    LineJoin join { LineJoin::Miter };
    LineCap cap { LineCap::Butt };
    double miter_limit { 4 };
};

/** One outline of a clip path, in the clip path's user space. */
struct ClipShape {
    Path path;
    Transform transform;
    FillRule rule { FillRule::NonZero };
};

/** A clip path: the union of its shapes. */
struct ClipPath {
    Transform transform;
    std::vector<ClipShape> shapes;
};

/** A Gaussian blur filter with its region, both in the user space of the filtered element. */
struct Blur {
    double std_dev_x { 0 }, std_dev_y { 0 };
    Rect region;
};

/** A glyph placed by the text layout. */
struct Glyph {
    std::uint32_t face_id { 0 };
    std::uint32_t glyph_id { 0 };
    std::string text;           // the characters of the glyph's cluster
    Transform transform;        // font units to the text element's user space (y flipped)
    std::shared_ptr<GlyphPath const> outline; // null for a blank glyph
};

/** A laid-out run of a text element (one `tspan`, or the element's own characters). */
struct TextSpan {
    bool visible { true };
    Paint fill;
    std::optional<Stroke> stroke;
    std::vector<Glyph> glyphs;
};


/** A drawn node: a group, a shape, an image or a laid-out text, with what every node carries. */
struct Node {
    enum class Kind { Group, Shape, Image, Text };
    Kind kind { Kind::Group };
    std::string id;
    Transform transform;                   // relative to the parent
    double opacity { 1 };                  // group opacity, 0 to 1
    std::shared_ptr<ClipPath const> clip;  // in this node's user space
    std::optional<Blur> blur;

    // Group
    std::vector<Node> children;

    // Shape
    Path path;
    Paint fill;
    FillRule fill_rule { FillRule::NonZero };
    std::optional<Stroke> stroke;

    // Image: the decoded picture drawn into `view` (preserveAspectRatio applied)
    std::shared_ptr<Image const> image;
    Rect view;

    // Text
    std::vector<TextSpan> spans;
};

/** A parsed document. */
struct Tree {
    double width { 100 };  // the document size in user units
    double height { 100 };
    Transform view_transform; // the viewBox into the width × height viewport
    Node root;                // a group
    std::vector<std::string> unsupported; // constructs the parser met and left out, one note each
};

}
