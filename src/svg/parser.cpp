/*
 * Turns SVG text into the renderer's Tree. parse_svg loads the XML with pugixml, then
 * Parser::parse indexes ids iteratively, reads the root's size and viewBox, and converts elements
 * recursively, each with a Style inherited from its parent and overridden by its attributes and
 * style declarations. Gradients, clips and blur filters are built on demand from the id index,
 * using the element's own box for bounding-box units. Unsupported features are recorded once each
 * in the tree's unsupported list instead of failing the parse. Pictures come only from data URLs
 * through a DecodedImages cache that a caller may share across parses.
 */
#include "svg/parser.h"

#include "common/base64.h"
#include "images/image.h"
#include "images/image_limits.h"
#include "svg/attributes.h"
#include "svg/bounds.h"
#include "svg/parse_error.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <pugixml.hpp>

namespace vd::svg {

// Maps a view box onto width × height. For example, view box 0 0 100 50 into 200 × 200 with the
// default xMidYMid meet gives sx 2, sy 4 and s 2, which leaves 100 free vertically; the result is
// translate(0, 50) × scale(2). With slice, s is 4 and 200 is free horizontally, shifted by -100.
Transform view_box_transform(Rect const& view_box, std::string_view preserve_aspect_ratio, double width, double height)
{
    double sx = width / view_box.width, sy = height / view_box.height;
    auto words = trim(preserve_aspect_ratio);
    // A leading "defer" is dropped. The alignment is the first word, and "slice" may appear
    // anywhere after it.
    if (words.starts_with("defer"))
        words = trim(words.substr(5));
    std::string_view align = words.substr(0, words.find(' '));
    bool slice = words.find("slice") != std::string_view::npos;
    if (align.empty())
        align = "xMidYMid";
    // none scales each axis on its own and ignores the alignment.
    if (align == "none")
        return Transform { sx, 0, 0, sy, -view_box.x * sx, -view_box.y * sy };
    double s = slice ? std::max(sx, sy) : std::min(sx, sy);
    double free_x = width - view_box.width * s, free_y = height - view_box.height * s;
    // Alignment parts are matched as substrings, so "xMaxYMid" picks its x and y parts
    // independently. Any other part aligns to 0.
    double tx = align.find("xMid") != std::string_view::npos ? free_x / 2 : align.find("xMax") != std::string_view::npos ? free_x : 0;
    double ty = align.find("YMid") != std::string_view::npos ? free_y / 2 : align.find("YMax") != std::string_view::npos ? free_y : 0;
    return Transform::translate(tx - view_box.x * s, ty - view_box.y * s) * Transform::scale(s, s);
}

namespace {


// Inherited presentation properties, as raw texts resolved where they are used.
struct Style {
    // Initial values for the root: black fill, no stroke, width 1, miter limit 4. parse replaces
    // the font families and size with the options' defaults.
    std::string fill { "black" };
    double fill_opacity { 1 };
    FillRule fill_rule { FillRule::NonZero };
    std::string stroke { "none" };
    double stroke_width { 1 };
    double stroke_opacity { 1 };
    LineJoin join { LineJoin::Miter };
    LineCap cap { LineCap::Butt };
    double miter_limit { 4 };
    std::vector<std::string> families;
    double font_size { 12 };
    std::uint16_t weight { 400 };
    FontStyle font_style { FontStyle::Normal };
    // Set from visibility. It is inherited and may be turned back on by a descendant.
    bool visible { true };
    FillRule clip_rule { FillRule::NonZero };
    // Set from xml:space. A value other than "preserve" turns it off.
    bool preserve_space { false };
};

// An element's attributes with its `style` declarations on top.
class Declarations {
public:
    // Splits `style` at ';' and each item at its first ':' into trimmed name and value; items
    // without a colon are skipped. The views point into the attribute text, so a Declarations must
    // not outlive the pugi document.
    explicit Declarations(pugi::xml_node node)
        : m_node(node)
    {
        std::string_view style = node.attribute("style").value();
        while (!style.empty()) {
            auto end = style.find(';');
            auto item = style.substr(0, end);
            auto colon = item.find(':');
            if (colon != std::string_view::npos)
                m_style.emplace_back(trim(item.substr(0, colon)), trim(item.substr(colon + 1)));
            if (end == std::string_view::npos)
                break;
            style.remove_prefix(end + 1);
        }
    }

    std::optional<std::string_view> get(char const* name) const
    {
        // Searched from the end, so the last declaration of a name wins, and any style declaration
        // beats the attribute of the same name.
        for (auto it = m_style.rbegin(); it != m_style.rend(); ++it)
            if (it->first == name)
                return it->second;
        auto attribute = m_node.attribute(name);
        if (attribute)
            return std::string_view(attribute.value());
        return std::nullopt;
    }

private:
    pugi::xml_node m_node;
    std::vector<std::pair<std::string_view, std::string_view>> m_style;
};

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The number is read off the front of text; what remains decides the form. "50%" gives 0.5, "2" is
// clamped to 1, and "0.5x" is rejected, so the caller keeps its inherited value.
std::optional<double> parse_opacity(std::string_view text)
{
    text = trim(text);
    auto value = read_number(text);
    if (!value)
        return std::nullopt;
    if (text == "%")
        return clamp01(*value / 100);
    if (!trim(text).empty())
        return std::nullopt;
    return clamp01(*value);
}

// Holds references to the options, the tree and the picture cache, so it must not outlive them.
// m_ids must be filled by index_ids before any reference is resolved.
class Parser {
public:
    Parser(ParseOptions const& options, Tree& tree, DecodedImages& images)
        : m_options(options)
        , m_tree(tree)
        , m_images(images)
        , m_shaper(options.fonts ? [fonts = options.fonts] { return fonts; } : options.fonts_on_demand, options.missing_family)
    {
    }

    Status parse(pugi::xml_node root);

private:
    Status index_ids(pugi::xml_node root);
    Style computed_style(Style const& parent, Declarations const& d);
    Status convert_children(pugi::xml_node parent, Style const& style, Node& group, int depth);
    Status convert_element(pugi::xml_node element, Style const& parent_style, Node& group, int depth);
    bool apply_common(pugi::xml_node element, Declarations const& d, Node& node, std::optional<Rect> const& bbox);
    std::optional<Path> shape_path(pugi::xml_node element, Style const& style);
    Paint resolve_paint(std::string_view text, double opacity, std::optional<Rect> const& bbox);
    std::shared_ptr<Gradient const> build_gradient(pugi::xml_node element, double opacity, std::optional<Rect> const& bbox);
    std::shared_ptr<ClipPath const> build_clip(pugi::xml_node element, std::optional<Rect> const& bbox, bool& valid);
    std::optional<Blur> build_blur(pugi::xml_node element, std::optional<Rect> const& bbox, bool& valid);
    Status convert_image(pugi::xml_node element, Declarations const& d, Node& node);
    Status convert_text(pugi::xml_node element, Style const& style, Node& node, int depth);
    Status collect_text(pugi::xml_node element, Style const& style, Node& node, Vec2& pen, int depth, bool& first);
    double length(std::optional<std::string_view> text, double percent_base, double fallback, double font_size = 12);
    // Each unsupported feature is listed once, found by a linear search.
    void note(std::string text)
    {
        if (std::find(m_tree.unsupported.begin(), m_tree.unsupported.end(), text) == m_tree.unsupported.end())
            m_tree.unsupported.push_back(std::move(text));
    }

    ParseOptions const& m_options;
    Tree& m_tree;
    DecodedImages& m_images;
    TextShaper m_shaper;
    std::unordered_map<std::string, pugi::xml_node> m_ids;
    // Base for percentages. parse replaces it with the view box size, or with the root size when
    // there is no view box.
    double m_viewport_width { 100 };
    double m_viewport_height { 100 };
};

// A missing or unparsable length gives the fallback, so a bad value acts as an absent one.
double Parser::length(std::optional<std::string_view> text, double percent_base, double fallback, double font_size)
{
    if (!text)
        return fallback;
    auto value = parse_length(*text, LengthContext { percent_base, font_size });
    return value ? *value : fallback;
}

// Ids are indexed in one iterative walk, which also enforces the nesting limit for the whole
// document (definitions included) before anything recursive runs.
Status Parser::index_ids(pugi::xml_node root)
{
    // The root is depth 1. Children are pushed in reverse, so nodes are popped in document order
    // and the first element with a given id keeps it.
    std::vector<std::pair<pugi::xml_node, int>> stack { { root, 1 } };
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        // The limit is checked here over every element, definitions included, so the later
        // recursive calls never go deeper than this walk has already allowed.
        if (depth > kMaxNesting)
            return make_error(kTooDeepText);
        if (auto id = node.attribute("id"); id && !m_ids.contains(id.value()))
            m_ids.emplace(id.value(), node);
        for (auto child = node.last_child(); child; child = child.previous_sibling())
            if (child.type() == pugi::node_element)
                stack.emplace_back(child, depth + 1);
    }
    return ok_status();
}

// Starts from a copy of the parent's style and replaces only properties that are present and
// valid; an invalid value keeps the inherited one.
Style Parser::computed_style(Style const& parent, Declarations const& d)
{
    Style style = parent;
    // "inherit" leaves the parent's paint in place, since the copy already holds it.
    if (auto v = d.get("fill"); v && trim(*v) != "inherit")
        style.fill = std::string(trim(*v));
    if (auto v = d.get("fill-opacity"))
        if (auto o = parse_opacity(*v))
            style.fill_opacity = *o;
    if (auto v = d.get("fill-rule"))
        style.fill_rule = trim(*v) == "evenodd" ? FillRule::EvenOdd : trim(*v) == "nonzero" ? FillRule::NonZero : style.fill_rule;
    if (auto v = d.get("clip-rule"))
        style.clip_rule = trim(*v) == "evenodd" ? FillRule::EvenOdd : trim(*v) == "nonzero" ? FillRule::NonZero : style.clip_rule;
    if (auto v = d.get("stroke"); v && trim(*v) != "inherit")
        style.stroke = std::string(trim(*v));
    if (auto v = d.get("stroke-opacity"))
        if (auto o = parse_opacity(*v))
            style.stroke_opacity = *o;
    if (auto v = d.get("stroke-width")) {
        // Percentages of stroke-width use the normalized diagonal √((w² + h²) / 2); a 100 × 100
        // viewport gives 100, so "2%" is 2.
        auto width = parse_length(*v, LengthContext { std::hypot(m_viewport_width, m_viewport_height) / std::sqrt(2.0), style.font_size });
        if (width && *width >= 0)
            style.stroke_width = *width;
    }
    if (auto v = d.get("stroke-linejoin")) {
        auto j = trim(*v);
        style.join = j == "round" ? LineJoin::Round : j == "bevel" ? LineJoin::Bevel : j == "miter" ? LineJoin::Miter : style.join;
    }
    if (auto v = d.get("stroke-linecap")) {
        auto c = trim(*v);
        style.cap = c == "round" ? LineCap::Round : c == "square" ? LineCap::Square : c == "butt" ? LineCap::Butt : style.cap;
    }
    // A miter limit below 1 is ignored.
    if (auto v = d.get("stroke-miterlimit")) {
        auto text = *v;
        if (auto m = read_number(text); m && *m >= 1)
            style.miter_limit = *m;
    }
    if (auto v = d.get("font-family")) {
        auto families = parse_font_families(*v);
        if (!families.empty())
            style.families = std::move(families);
    }
    if (auto v = d.get("font-size")) {
        // Percentages and em units are relative to the inherited size: "150%" of 12 gives 18.
        auto size = parse_length(*v, LengthContext { style.font_size, style.font_size });
        if (size && *size >= 0)
            style.font_size = *size;
    }
    if (auto v = d.get("font-weight")) {
        auto w = trim(*v);
        std::string_view text = w;
        if (w == "normal")
            style.weight = 400;
        else if (w == "bold")
            style.weight = 700;
        else if (w == "bolder")
            style.weight = static_cast<std::uint16_t>(std::min(900, style.weight + 300));
        else if (w == "lighter")
            style.weight = static_cast<std::uint16_t>(std::max(100, style.weight - 300));
        else if (auto n = read_number(text); n && trim(text).empty() && *n >= 1 && *n <= 1000)
            style.weight = static_cast<std::uint16_t>(std::round(*n));
    }
    if (auto v = d.get("font-style")) {
        auto s = trim(*v);
        style.font_style = s == "italic" ? FontStyle::Italic : s == "oblique" ? FontStyle::Oblique : s == "normal" ? FontStyle::Normal : style.font_style;
    }
    if (auto v = d.get("visibility")) {
        auto s = trim(*v);
        if (s == "hidden" || s == "collapse")
            style.visible = false;
        else if (s == "visible")
            style.visible = true;
    }
    if (auto v = d.get("xml:space"))
        style.preserve_space = trim(*v) == "preserve";
    return style;
}

// Ids are indexed first so that references to elements later in the document resolve, and so that
// too deep nesting fails before any recursion.
Status Parser::parse(pugi::xml_node root)
{
    if (auto status = index_ids(root); !status)
        return status;
    Declarations d(root);
    std::optional<Rect> view_box;
    // A viewBox needs exactly four numbers with positive width and height; anything else is noted
    // and ignored.
    if (auto v = d.get("viewBox")) {
        auto numbers = parse_number_list(*v);
        if (numbers && numbers->size() == 4 && (*numbers)[2] > 0 && (*numbers)[3] > 0)
            view_box = Rect { (*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3] };
        else
            note("viewBox の値");
    }
    // A missing width or height takes the view box size, or the options' default when there is no
    // view box. Percentages are relative to the same base.
    double base_width = view_box ? view_box->width : m_options.default_width;
    double base_height = view_box ? view_box->height : m_options.default_height;
    auto size = [&](char const* name, double base) -> std::optional<double> {
        auto v = d.get(name);
        if (!v)
            return base;
        return parse_length(*v, LengthContext { base, 12 });
    };
    auto width = size("width", base_width);
    auto height = size("height", base_height);
    // Rejects failed parses and sizes that are zero, negative, NaN (which fails > 0) or infinite.
    if (!width || !height || !(*width > 0) || !(*height > 0) || !std::isfinite(*width) || !std::isfinite(*height))
        return make_error(kBadSizeText);
    m_tree.width = *width;
    m_tree.height = *height;
    if (view_box)
        m_tree.view_transform = view_box_transform(*view_box, d.get("preserveAspectRatio").value_or(""), *width, *height);
    // Children are in view box units when there is one, so their percentages are relative to the
    // view box size.
    m_viewport_width = view_box ? view_box->width : *width;
    m_viewport_height = view_box ? view_box->height : *height;

    // The root style is the initial values with the options' font defaults, then the root's own
    // declarations.
    Style style;
    style.families = { m_options.default_family };
    style.font_size = m_options.default_font_size;
    style = computed_style(style, d);
    m_tree.root.kind = Node::Kind::Group;
    // The root is depth 1, so its children are converted at depth 2, the same depths index_ids
    // used.
    return convert_children(root, style, m_tree.root, 1);
}

Status Parser::convert_children(pugi::xml_node parent, Style const& style, Node& group, int depth)
{
    for (auto child : parent.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (auto status = convert_element(child, style, group, depth + 1); !status)
            return status;
    }
    return ok_status();
}

// Builds the outline of a basic shape in user units. Percentages are relative to the viewport
// width, height or normalized diagonal, and em units to the style's font size. An unknown element
// name leaves the path empty, which gives nothing.
std::optional<Path> Parser::shape_path(pugi::xml_node element, Style const& style)
{
    std::string_view name = element.name();
    Declarations d(element);
    double vw = m_viewport_width, vh = m_viewport_height, vd = std::hypot(vw, vh) / std::sqrt(2.0);
    double fs = style.font_size;
    Path path;
    if (name == "path") {
        bool complete = true;
        // A path with an error keeps the steps before the error.
        path = parse_path_data(d.get("d").value_or(""), &complete);
        if (!complete)
            note("path の d の誤り（誤りの手前まで描きます）");
    } else if (name == "rect") {
        double x = length(d.get("x"), vw, 0, fs), y = length(d.get("y"), vh, 0, fs);
        double w = length(d.get("width"), vw, 0, fs), h = length(d.get("height"), vh, 0, fs);
        // A zero, negative or NaN width or height is not drawn.
        if (!(w > 0) || !(h > 0))
            return std::nullopt;
        auto rx_text = d.get("rx"), ry_text = d.get("ry");
        // -1 marks a missing radius (an explicit negative one is treated the same). A missing one
        // copies the other, then each is clamped to half its side: rx 30 alone on a 40 × 100
        // rectangle gives rx 20 and ry 30.
        double rx = length(rx_text, vw, -1, fs), ry = length(ry_text, vh, -1, fs);
        if (rx < 0)
            rx = ry;
        if (ry < 0)
            ry = rx;
        rx = std::clamp(rx, 0.0, w / 2), ry = std::clamp(ry, 0.0, h / 2);
        // A zero radius on either axis gives square corners.
        if (rx <= 0 || ry <= 0) {
            path.move_to({ x, y }), path.line_to({ x + w, y }), path.line_to({ x + w, y + h }), path.line_to({ x, y + h });
            path.close();
        } else {
            // 4/3 (√2 − 1): the control distance that makes a cubic approximate a quarter circle.
            double k = 0.5522847498307936;
            // Starts just after the top-left corner and runs along the top, then down the right
            // side, with one cubic per corner.
            path.move_to({ x + rx, y });
            path.line_to({ x + w - rx, y });
            path.cubic_to({ x + w - rx + k * rx, y }, { x + w, y + ry - k * ry }, { x + w, y + ry });
            path.line_to({ x + w, y + h - ry });
            path.cubic_to({ x + w, y + h - ry + k * ry }, { x + w - rx + k * rx, y + h }, { x + w - rx, y + h });
            path.line_to({ x + rx, y + h });
            path.cubic_to({ x + rx - k * rx, y + h }, { x, y + h - ry + k * ry }, { x, y + h - ry });
            path.line_to({ x, y + ry });
            path.cubic_to({ x, y + ry - k * ry }, { x + rx - k * rx, y }, { x + rx, y });
            path.close();
        }
    } else if (name == "ellipse" || name == "circle") {
        double cx = length(d.get("cx"), vw, 0, fs), cy = length(d.get("cy"), vh, 0, fs);
        double rx, ry;
        if (name == "circle") {
            // A circle's radius percentage uses the normalized diagonal.
            rx = ry = length(d.get("r"), vd, 0, fs);
        } else {
            rx = length(d.get("rx"), vw, -1, fs), ry = length(d.get("ry"), vh, -1, fs);
            if (rx < 0)
                rx = ry;
            if (ry < 0)
                ry = rx;
        }
        if (!(rx > 0) || !(ry > 0))
            return std::nullopt;
        double k = 0.5522847498307936;
        // Four quarter arcs, starting and ending at the rightmost point.
        path.move_to({ cx + rx, cy });
        path.cubic_to({ cx + rx, cy + k * ry }, { cx + k * rx, cy + ry }, { cx, cy + ry });
        path.cubic_to({ cx - k * rx, cy + ry }, { cx - rx, cy + k * ry }, { cx - rx, cy });
        path.cubic_to({ cx - rx, cy - k * ry }, { cx - k * rx, cy - ry }, { cx, cy - ry });
        path.cubic_to({ cx + k * rx, cy - ry }, { cx + rx, cy - k * ry }, { cx + rx, cy });
        path.close();
    } else if (name == "line") {
        path.move_to({ length(d.get("x1"), vw, 0, fs), length(d.get("y1"), vh, 0, fs) });
        path.line_to({ length(d.get("x2"), vw, 0, fs), length(d.get("y2"), vh, 0, fs) });
    } else if (name == "polyline" || name == "polygon") {
        // Numbers are taken in pairs, and a trailing odd number is dropped. An unparsable list
        // gives nothing.
        auto numbers = parse_number_list(d.get("points").value_or(""));
        if (!numbers)
            return std::nullopt;
        for (std::size_t i = 0; i + 1 < numbers->size(); i += 2) {
            Vec2 p { (*numbers)[i], (*numbers)[i + 1] };
            // The first pair starts the path and every later pair extends it.
            i == 0 ? path.move_to(p) : path.line_to(p);
        }
        if (name == "polygon" && !path.empty())
            path.close();
    }
    if (path.empty())
        return std::nullopt;
    return path;
}

// In user-space units, lengths resolve against the viewport. Otherwise the bases are 1, so "50%"
// is 0.5, and the unit square is mapped onto the bounding box afterwards. Defaults: x2 is the full
// width, a radial gradient is centred with half the normalized size as radius, and the focus
// defaults to the centre.
std::shared_ptr<Gradient const> Parser::build_gradient(pugi::xml_node element, double opacity, std::optional<Rect> const& bbox)
{
    std::string_view name = element.name();
    Declarations d(element);
    auto gradient = std::make_shared<Gradient>();
    gradient->kind = name == "radialGradient" ? Gradient::Kind::Radial : Gradient::Kind::Linear;
    bool user_space = trim(d.get("gradientUnits").value_or("")) == "userSpaceOnUse";
    // href and non-pad spread methods are noted but not applied.
    if (d.get("xlink:href") || d.get("href"))
        note("グラデーションの href");
    if (auto spread = d.get("spreadMethod"); spread && trim(*spread) != "pad")
        note("グラデーションの spreadMethod");
    double vw = user_space ? m_viewport_width : 1, vh = user_space ? m_viewport_height : 1;
    double vd = user_space ? std::hypot(vw, vh) / std::sqrt(2.0) : 1;
    if (gradient->kind == Gradient::Kind::Linear) {
        gradient->x1 = length(d.get("x1"), vw, 0), gradient->y1 = length(d.get("y1"), vh, 0);
        gradient->x2 = length(d.get("x2"), vw, vw), gradient->y2 = length(d.get("y2"), vh, 0);
    } else {
        gradient->cx = length(d.get("cx"), vw, vw / 2), gradient->cy = length(d.get("cy"), vh, vh / 2);
        gradient->r = length(d.get("r"), vd, vd / 2);
        gradient->fx = length(d.get("fx"), vw, gradient->cx), gradient->fy = length(d.get("fy"), vh, gradient->cy);
    }
    if (auto t = d.get("gradientTransform")) {
        if (auto parsed = parse_transform(*t))
            gradient->transform = *parsed;
    }
    if (!user_space) {
        // Bounding-box units with a missing or flat box give no gradient, and the paint becomes
        // none.
        if (!bbox || bbox->width <= 0 || bbox->height <= 0)
            return nullptr;
        // The gradient transform applies first, in unit space, and then the box mapping: with box
        // 10 20 200 100, the unit point (0.5, 0) lands at (110, 20).
        gradient->transform = Transform { bbox->width, 0, 0, bbox->height, bbox->x, bbox->y } * gradient->transform;
    }
    // Offsets accept a number or percentage, are clamped to 0..1 and are then raised to the
    // previous stop's offset, so 0.6 followed by 0.3 gives 0.6 and 0.6. An unparsable offset keeps
    // GradientStop's default before being raised.
    double last = 0;
    for (auto stop : element.children("stop")) {
        Declarations sd(stop);
        GradientStop s;
        auto offset_text = trim(sd.get("offset").value_or("0"));
        if (auto v = read_number(offset_text))
            s.offset = clamp01(trim(offset_text) == "%" ? *v / 100 : *v);
        s.offset = std::max(s.offset, last);
        last = s.offset;
        auto color = parse_color(sd.get("stop-color").value_or("black"));
        // An unparsable stop-color takes Color's default.
        s.color = color.value_or(Color {});
        if (auto o = sd.get("stop-opacity"))
            s.color.a *= parse_opacity(*o).value_or(1);
        // The element's fill or stroke opacity is folded into every stop's alpha.
        s.color.a *= opacity;
        gradient->stops.push_back(s);
    }
    if (gradient->stops.empty())
        return nullptr;
    return gradient;
}

// Resolves fill or stroke text to a paint, multiplying the opacity into the alpha. none, empty or
// unresolvable text gives the default paint, which the callers treat as no paint.
Paint Parser::resolve_paint(std::string_view text, double opacity, std::optional<Rect> const& bbox)
{
    text = trim(text);
    Paint paint;
    if (text == "none" || text.empty())
        return paint;
    if (text.starts_with("url(")) {
        auto close = text.find(')');
        auto reference = parse_url_reference(text.substr(0, close + 1));
        // Text after the closing parenthesis is the fallback paint, used when the reference is
        // missing or is not a gradient.
        auto fallback = close == std::string_view::npos ? std::string_view {} : trim(text.substr(close + 1));
        auto it = reference ? m_ids.find(*reference) : m_ids.end();
        if (it != m_ids.end()) {
            std::string_view name = it->second.name();
            if (name == "linearGradient" || name == "radialGradient") {
                auto gradient = build_gradient(it->second, opacity, bbox);
                // A gradient that could not be built yields no paint and skips the fallback.
                if (!gradient)
                    return paint;
                // A gradient with one stop is painted as that stop's colour.
                if (gradient->stops.size() == 1) {
                    paint.kind = Paint::Kind::Color;
                    paint.color = gradient->stops.front().color;
                    return paint;
                }
                paint.kind = Paint::Kind::Gradient;
                paint.gradient = std::move(gradient);
                return paint;
            }
            // A reference to an element that is not a gradient is noted, then the fallback is
            // tried.
            note(std::string("塗りの参照先 ") + std::string(name));
        }
        if (!fallback.empty())
            return resolve_paint(fallback, opacity, bbox);
        return paint;
    }
    // The color property is not tracked, so currentColor is painted black.
    if (text == "currentColor")
        text = "black";
    auto color = parse_color(text);
    if (!color) {
        note("色の値 " + std::string(text));
        return paint;
    }
    paint.kind = Paint::Kind::Color;
    paint.color = *color;
    paint.color.a *= opacity;
    return paint;
}

// valid is false when the reference is not a clipPath, and the caller then drops the element.
std::shared_ptr<ClipPath const> Parser::build_clip(pugi::xml_node element, std::optional<Rect> const& bbox, bool& valid)
{
    valid = std::string_view(element.name()) == "clipPath";
    if (!valid)
        return nullptr;
    Declarations d(element);
    auto clip = std::make_shared<ClipPath>();
    if (auto t = d.get("transform"))
        clip->transform = parse_transform(*t).value_or(Transform {});
    if (trim(d.get("clipPathUnits").value_or("")) == "objectBoundingBox") {
        if (!bbox || bbox->width <= 0 || bbox->height <= 0)
            return clip; // clips everything away
        // The box mapping applies first, then the clipPath's own transform.
        clip->transform = clip->transform * Transform { bbox->width, 0, 0, bbox->height, bbox->x, bbox->y };
    }
    if (d.get("clip-path"))
        note("clipPath の clip-path");
    // Children start from the initial style plus the clipPath's own declarations, not from the
    // element that references it.
    Style base;
    base = computed_style(base, d);
    for (auto child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        Declarations cd(child);
        if (trim(cd.get("display").value_or("")) == "none")
            continue;
        Style style = computed_style(base, cd);
        auto path = shape_path(child, style);
        // Shape elements that yield no path, such as a zero-size rect, are skipped silently; any
        // other element is noted.
        if (!path) {
            std::string_view name = child.name();
            if (name != "rect" && name != "ellipse" && name != "circle" && name != "path" && name != "line" && name != "polyline"
                && name != "polygon")
                note("clipPath の中の " + std::string(name));
            continue;
        }
        ClipShape shape;
        shape.path = std::move(*path);
        shape.rule = style.clip_rule;
        if (auto t = cd.get("transform"))
            shape.transform = parse_transform(*t).value_or(Transform {});
        clip->shapes.push_back(std::move(shape));
    }
    return clip;
}

// Only a filter made of exactly one feGaussianBlur is accepted; anything else leaves valid false
// and the element is dropped. The region defaults to -10% and 120%: a box 0 0 100 50 gives -10 -5
// 120 60.
std::optional<Blur> Parser::build_blur(pugi::xml_node element, std::optional<Rect> const& bbox, bool& valid)
{
    valid = false;
    if (std::string_view(element.name()) != "filter")
        return std::nullopt;
    Declarations d(element);
    bool user_space = trim(d.get("filterUnits").value_or("")) == "userSpaceOnUse";
    Blur blur;
    if (user_space) {
        blur.region = { length(d.get("x"), m_viewport_width, -0.1 * m_viewport_width), length(d.get("y"), m_viewport_height, -0.1 * m_viewport_height),
            length(d.get("width"), m_viewport_width, 1.2 * m_viewport_width), length(d.get("height"), m_viewport_height, 1.2 * m_viewport_height) };
    } else {
        if (!bbox || bbox->width <= 0 || bbox->height <= 0)
            return std::nullopt;
        Rect unit { length(d.get("x"), 1, -0.1), length(d.get("y"), 1, -0.1), length(d.get("width"), 1, 1.2), length(d.get("height"), 1, 1.2) };
        blur.region = { bbox->x + unit.x * bbox->width, bbox->y + unit.y * bbox->height, unit.width * bbox->width, unit.height * bbox->height };
    }
    // An empty or NaN region makes the filter invalid.
    if (!(blur.region.width > 0) || !(blur.region.height > 0))
        return std::nullopt;
    if (trim(d.get("primitiveUnits").value_or("")) == "objectBoundingBox")
        note("filter の primitiveUnits");
    int primitives = 0;
    for (auto child : element.children()) {
        if (child.type() != pugi::node_element)
            continue;
        ++primitives;
        // Any other primitive is noted and invalidates the whole filter.
        if (std::string_view(child.name()) != "feGaussianBlur") {
            note("フィルター " + std::string(child.name()));
            return std::nullopt;
        }
        // A missing stdDeviation reads as "0". One number serves both axes, since back() is then
        // the first; "1e8 2" gives x 1e8 and y 2.
        auto numbers = parse_number_list(Declarations(child).get("stdDeviation").value_or("0"));
        if (!numbers || numbers->empty() || numbers->size() > 2 || (*numbers)[0] < 0 || numbers->back() < 0)
            return std::nullopt;
        blur.std_dev_x = (*numbers)[0];
        blur.std_dev_y = numbers->back();
    }
    // Two blur primitives also invalidate the filter.
    if (primitives != 1)
        return std::nullopt;
    valid = true;
    return blur;
}

// Transform, opacity, clip and filter: what every drawn element carries. Answers false when a
// broken reference means the element is not drawn at all.
bool Parser::apply_common(pugi::xml_node element, Declarations const& d, Node& node, std::optional<Rect> const& bbox)
{
    // bbox is in the element's user space before its own transform, since callers measure it under
    // the identity.
    if (auto id = element.attribute("id"))
        node.id = id.value();
    if (auto t = d.get("transform")) {
        auto parsed = parse_transform(*t);
        // An unparsable transform is only noted; a parsed one that cannot be inverted, such as
        // scale(0), drops the element.
        if (!parsed) {
            note("transform の値");
        } else {
            node.transform = *parsed;
            if (!node.transform.is_invertible())
                return false;
        }
    }
    if (auto o = d.get("opacity"))
        node.opacity = parse_opacity(*o).value_or(1);
    // A clip-path that names no indexed element drops the element.
    if (auto c = d.get("clip-path"); c && trim(*c) != "none") {
        auto reference = parse_url_reference(*c);
        auto it = reference ? m_ids.find(*reference) : m_ids.end();
        if (it == m_ids.end())
            return false;
        bool valid = false;
        node.clip = build_clip(it->second, bbox, valid);
        if (!valid)
            return false;
    }
    // Masks are noted and ignored.
    if (d.get("mask"))
        note("mask");
    // A filter reference that is missing or invalid drops the element, the same way as clip-path.
    if (auto f = d.get("filter"); f && trim(*f) != "none") {
        auto reference = parse_url_reference(*f);
        auto it = reference ? m_ids.find(*reference) : m_ids.end();
        if (it == m_ids.end())
            return false;
        bool valid = false;
        node.blur = build_blur(it->second, bbox, valid);
        if (!valid)
            return false;
    }
    return true;
}

// Reads a base64 PNG or JPEG data URL and fits it into its viewport as the view rectangle. Other
// references and formats are noted and leave the node without a picture, which the caller drops. A
// data URL without a comma, or a failed decode, fails the whole parse.
Status Parser::convert_image(pugi::xml_node element, Declarations const& d, Node& node)
{
    auto href = d.get("xlink:href");
    if (!href)
        href = d.get("href");
    std::string_view url = trim(href.value_or(""));
    if (!url.starts_with("data:")) {
        // Only data: URLs are read: a drawing never reaches files or the network.
        note("data: 以外の画像の参照");
        return ok_status();
    }
    auto comma = url.find(',');
    if (comma == std::string_view::npos)
        return image_error("data: URL の形が正しくありません");
    // The header lies between "data:" and the comma, for example "image/png;base64".
    auto header = url.substr(5, comma - 5);
    bool is_base64 = header.ends_with(";base64");
    auto mime = header.substr(0, header.find(';'));
    if (!is_base64 || (mime != "image/png" && mime != "image/jpeg" && mime != "image/jpg")) {
        note("画像の形式 " + std::string(header));
        return ok_status();
    }
    // The cache key is the whole URL text, blanks included; the decoder below runs only on a miss.
    auto image = m_images.find_or_decode(url, [&](std::uint64_t allowance) -> Result<Image> {
        // Data URLs may wrap their base64 text; blanks are not part of it.
        std::string data;
        data.reserve(url.size() - comma);
        for (char c : url.substr(comma + 1))
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                data += c;
        auto bytes = base64_decode(data);
        if (!bytes)
            return image_error(bytes.error());
        return decode_image(mime, *bytes, allowance);
    });
    if (!image)
        return image.take_error();
    auto shared = std::move(*image);
    double vw = m_viewport_width, vh = m_viewport_height;
    // A missing width or height takes the picture's size in pixels.
    Rect viewport { length(d.get("x"), vw, 0), length(d.get("y"), vh, 0), length(d.get("width"), vw, shared->width),
        length(d.get("height"), vh, shared->height) };
    if (!(viewport.width > 0) || !(viewport.height > 0))
        return ok_status();
    std::string_view aspect = d.get("preserveAspectRatio").value_or("");
    Rect picture { 0, 0, double(shared->width), double(shared->height) };
    // The picture is placed as a view box. A 100 × 50 picture in a 50 × 50 viewport at (10, 10)
    // with meet gives s 0.5 and a view of 10 22.5 50 25; with slice it gives s 1 and a view of -15
    // 10 100 50, which overflows the viewport.
    auto fit = view_box_transform(picture, aspect, viewport.width, viewport.height);
    node.view = { viewport.x + fit.e, viewport.y + fit.f, picture.width * fit.a, picture.height * fit.d };
    // The 1e-9 tolerance keeps rounding in a meet fit from adding a clip.
    if (node.view.x < viewport.x - 1e-9 || node.view.y < viewport.y - 1e-9 || node.view.right() > viewport.right() + 1e-9
        || node.view.bottom() > viewport.bottom() + 1e-9) {
        // "slice" overflows the viewport: clip the picture to it.
        auto clip = std::make_shared<ClipPath>();
        ClipShape shape;
        shape.path.move_to({ viewport.x, viewport.y }), shape.path.line_to({ viewport.right(), viewport.y });
        shape.path.line_to({ viewport.right(), viewport.bottom() }), shape.path.line_to({ viewport.x, viewport.bottom() });
        shape.path.close();
        clip->shapes.push_back(std::move(shape));
        // An element that already has a clip-path keeps it on a new group, and the picture inside
        // the group carries the viewport clip, so both clips apply.
        if (node.clip) {
            Node inner;
            inner.kind = Node::Kind::Image;
            inner.clip = std::move(clip);
            inner.image = shared;
            inner.view = node.view;
            node.kind = Node::Kind::Group;
            node.children.push_back(std::move(inner));
            return ok_status();
        }
        node.clip = std::move(clip);
    }
    node.kind = Node::Kind::Image;
    node.image = std::move(shared);
    return ok_status();
}

// The pen is shared through nested tspans, so each run starts where the previous one ended. first
// stays true until some text is laid out, so only the text's leading blank is dropped.
Status Parser::collect_text(pugi::xml_node element, Style const& style, Node& node, Vec2& pen, int depth, bool& first)
{
    if (depth > kMaxNesting)
        return make_error(kTooDeepText);
    Declarations d(element);
    // Only the first value of an x or y list is used; a longer list is noted.
    auto coordinate = [&](char const* name, double base) -> std::optional<double> {
        auto v = d.get(name);
        if (!v)
            return std::nullopt;
        auto list = parse_number_list(*v);
        if (list && list->size() > 1)
            note(std::string("文字ごとの ") + name);
        auto text = trim(*v);
        auto end = text.find_first_of(" ,\t\n");
        return parse_length(text.substr(0, end), LengthContext { base, style.font_size });
    };
    if (auto x = coordinate("x", m_viewport_width))
        pen.x = *x;
    if (auto y = coordinate("y", m_viewport_height))
        pen.y = *y;
    // These attributes are noted unless their value is "start" or "normal".
    for (char const* unsupported : { "dx", "dy", "rotate", "text-anchor", "letter-spacing", "word-spacing", "textLength", "baseline-shift" })
        if (d.get(unsupported) && trim(*d.get(unsupported)) != "start" && trim(*d.get(unsupported)) != "normal")
            note(std::string("文字の ") + unsupported);

    TextSpan span;
    span.visible = style.visible;
    for (auto child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            std::string text;
            // Line breaks are dropped, or become spaces when space is preserved; tabs become
            // spaces.
            for (char c : std::string_view(child.value())) {
                if (c == '\n' || c == '\r') {
                    if (style.preserve_space)
                        text += ' ';
                    continue;
                }
                text += c == '\t' ? ' ' : c;
            }
            if (!style.preserve_space) {
                // A space is kept only after a non-space, or at the start of a later run. With
                // first true, "  a  b " becomes "a b "; with first false it becomes " a b ".
                std::string collapsed;
                for (char c : text)
                    if (c != ' ' || (!collapsed.empty() && collapsed.back() != ' ') || (collapsed.empty() && !first))
                        collapsed += c;
                text = std::move(collapsed);
            }
            if (text.empty())
                continue;
            first = false;
            FontSpec font { style.families, style.font_size, style.weight, style.font_style };
            TextSpan run;
            run.visible = style.visible;
            // layout_run returns the run's advance, which moves the pen for the next run.
            pen.x += m_shaper.layout_run(font, text, pen.x, pen.y, run.glyphs);
            // Text paints have no box, so a gradient in bounding-box units resolves to no paint.
            run.fill = resolve_paint(style.fill, style.fill_opacity, std::nullopt);
            if (auto stroke = resolve_paint(style.stroke, style.stroke_opacity, std::nullopt); stroke.kind != Paint::Kind::None && style.stroke_width > 0)
                run.stroke = Stroke { stroke, style.stroke_width, style.join, style.cap, style.miter_limit };
            node.spans.push_back(std::move(run));
        } else if (child.type() == pugi::node_element) {
            std::string_view name = child.name();
            if (name != "tspan") {
                note("text の中の " + std::string(name));
                continue;
            }
            Declarations cd(child);
            if (trim(cd.get("display").value_or("")) == "none")
                continue;
            if (cd.get("transform"))
                note("tspan の transform");
            auto child_style = computed_style(style, cd);
            // A tspan inherits the current style; its depth is checked on entry.
            if (auto status = collect_text(child, child_style, node, pen, depth + 1, first); !status)
                return status;
        }
    }
    return ok_status();
}

// Without any font source no spans are made, and the caller then drops the text.
Status Parser::convert_text(pugi::xml_node element, Style const& style, Node& node, int depth)
{
    node.kind = Node::Kind::Text;
    Vec2 pen {};
    bool first = true;
    if (!m_options.fonts && !m_options.fonts_on_demand)
        return ok_status();
    return collect_text(element, style, node, pen, depth, first);
}

// Converts one element and appends it to group. Invisible, empty or broken elements return success
// without appending.
Status Parser::convert_element(pugi::xml_node element, Style const& parent_style, Node& group, int depth)
{
    if (depth > kMaxNesting)
        return make_error(kTooDeepText);
    std::string_view name = element.name();
    static constexpr std::string_view kDefinitions[] = { "defs", "clipPath", "linearGradient", "radialGradient", "filter", "title",
        "desc", "metadata", "stop" };
    // Definitions are not drawn where they stand; they are reached only through id references.
    if (std::find(std::begin(kDefinitions), std::end(kDefinitions), name) != std::end(kDefinitions))
        return ok_status();
    Declarations d(element);
    // display none skips the element and its whole subtree.
    if (trim(d.get("display").value_or("")) == "none")
        return ok_status();
    Style style = computed_style(parent_style, d);

    Node node;
    if (name == "g" || name == "a") {
        node.kind = Node::Kind::Group;
        // Children are converted first so that their bounds exist for a clip or filter in
        // bounding-box units.
        if (auto status = convert_children(element, style, node, depth); !status)
            return status;
        // Bounding-box units of a group's clip or filter need the children's bounds.
        std::optional<Rect> bbox;
        if (d.get("clip-path") || d.get("filter"))
            bbox = node_bounds(node, Transform {}, BoundsKind::Fill);
        // A group whose reference is broken, or that has no children left, is dropped.
        if (!apply_common(element, d, node, bbox) || node.children.empty())
            return ok_status();
    } else if (name == "rect" || name == "ellipse" || name == "circle" || name == "path" || name == "line" || name == "polyline"
        || name == "polygon") {
        auto path = shape_path(element, style);
        // An invisible shape is dropped. Groups are not checked, because a child may turn
        // visibility back on.
        if (!path || !style.visible)
            return ok_status();
        node.kind = Node::Kind::Shape;
        node.path = std::move(*path);
        // The box is in the shape's own user space, as gradients, clips and filters in
        // bounding-box units expect.
        auto bbox = path_bounds(node.path, Transform {});
        if (!apply_common(element, d, node, bbox))
            return ok_status();
        node.fill = resolve_paint(style.fill, style.fill_opacity, bbox);
        node.fill_rule = style.fill_rule;
        auto stroke = resolve_paint(style.stroke, style.stroke_opacity, bbox);
        if (stroke.kind != Paint::Kind::None && style.stroke_width > 0)
            node.stroke = Stroke { stroke, style.stroke_width, style.join, style.cap, style.miter_limit };
        // A shape with neither fill nor stroke paints nothing and is dropped.
        if (node.fill.kind == Paint::Kind::None && !node.stroke)
            return ok_status();
    } else if (name == "text") {
        // Text has no box here, so a clip in bounding-box units clips it away and a filter in
        // bounding-box units drops it.
        if (!apply_common(element, d, node, std::nullopt))
            return ok_status();
        if (auto status = convert_text(element, style, node, depth); !status)
            return status;
        if (node.spans.empty())
            return ok_status();
    } else if (name == "image") {
        if (!style.visible)
            return ok_status();
        if (!apply_common(element, d, node, std::nullopt))
            return ok_status();
        if (auto status = convert_image(element, d, node); !status)
            return status;
        // An image node is kept only when convert_image produced a picture or a clipped group
        // holding one.
        if (!node.image && node.children.empty())
            return ok_status();
    } else {
        // Unknown elements are noted and skipped with their subtree.
        note("要素 " + std::string(name));
        return ok_status();
    }
    group.children.push_back(std::move(node));
    return ok_status();
}

}

Result<Tree> parse_svg(std::string_view text, ParseOptions const& options)
{
    pugi::xml_document document;
    // parse_ws_pcdata keeps blank text nodes, so spaces between tspans reach the text layout.
    auto parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!parsed)
        return make_error(kNotXmlText + "（" + std::to_string(parsed.offset) + " バイト目）");
    auto root = document.document_element();
    if (std::string_view(root.name()) != "svg")
        return make_error(kNoSvgRootText);
    Tree tree;
    DecodedImages own_images;
    // Without a shared cache, a local one serves this parse only. The tree's nodes hold shared
    // pointers to their pictures, so the pictures outlive it.
    Parser parser(options, tree, options.images ? *options.images : own_images);
    if (auto status = parser.parse(root); !status)
        return status.take_error();
    return tree;
}

}
