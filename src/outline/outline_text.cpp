/*
 * Turns the texts of an SVG document into closed anchor rings, one list per glyph.
 * outline_svg_text parses the document with the given fonts and walks the tree, carrying each
 * node's accumulated transform. It hands each visible glyph's path, with its absolute transform,
 * to glyph_rings, which turns path steps into anchors and closes rings through finish_ring.
 * outlined_glyphs_json writes the result, and outline_commands registers it as the outline_text
 * command, turning both error results and thrown exceptions into errors.
 */
#include "outline/outline_text.h"

#include "fonts/system_fonts.h"
#include "svg/parser.h"

#include <exception>

namespace vd {

std::vector<svg::Node const*> collect_text_nodes(svg::Tree const& tree)
{
    std::vector<svg::Node const*> texts;
    // Uses an explicit stack instead of recursion; children are pushed in reverse so the first
    // child is popped first, which keeps document order.
    std::vector<svg::Node const*> stack { &tree.root };
    while (!stack.empty()) {
        auto const* node = stack.back();
        stack.pop_back();
        if (node->kind == svg::Node::Kind::Text)
            texts.push_back(node);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(&*it);
    }
    return texts;
}

namespace {

struct Point32 {
    float x, y;
};

// The transform in single precision, as the glyph path is.
struct Transform32 {
    float a, b, c, d, e, f;
    // Affine map: x' = a·x + c·y + e and y' = b·x + d·y + f.
    Point32 apply(float x, float y) const { return { a * x + c * y + e, b * x + d * y + f }; }
};

Anchor anchor_at(double x, double y)
{
    // Adding 0.0 turns a rounded -0 into +0, so it is written as 0.
    return Anchor { round_to_thousandths(x) + 0.0, round_to_thousandths(y) + 0.0, std::nullopt, std::nullopt };
}

}

std::vector<Ring> glyph_rings(GlyphPath const& path, svg::Transform const& transform)
{
    // Each coefficient is narrowed to float before use, so positions come out at the glyph path's
    // own precision.
    Transform32 t { float(transform.a), float(transform.b), float(transform.c), float(transform.d), float(transform.e), float(transform.f) };
    // This raises a quadratic to a cubic: each cubic control lies two thirds of the way from an
    // end point toward the quadratic control.
    constexpr double kTwoThirds = 0.6666666666666666;
    std::vector<Ring> rings;
    Ring ring;
    // Handles are measured from these unrounded ends, so rounding an anchor's position does not
    // shift its handle offsets.
    double p0x = 0, p0y = 0; // the unrounded end of the previous segment
    for (auto const& step : path.steps) {
        auto p = t.apply(step.x, step.y);
        double px = p.x, py = p.y;
        switch (step.kind) {
        case GlyphStep::Kind::MoveTo:
            // A MoveTo ends any ring in progress, so a path without Close steps still splits into
            // separate rings.
            finish_ring(ring, rings);
            ring.push_back(anchor_at(px, py));
            break;
        case GlyphStep::Kind::LineTo:
            ring.push_back(anchor_at(px, py));
            break;
        case GlyphStep::Kind::QuadTo: {
            auto c = t.apply(step.x1, step.y1);
            double cx = c.x, cy = c.y;
            if (!ring.empty())
                ring.back().out = rounded_handle(((cx - p0x) * kTwoThirds + p0x) - p0x, ((cy - p0y) * kTwoThirds + p0y) - p0y);
            auto anchor = anchor_at(px, py);
            // For an end at (6,0) with control (3,3): (3 − 6) × 2/3 = −2 and (3 − 0) × 2/3 = 2, so
            // in is (−2, 2).
            anchor.in = rounded_handle(((cx - px) * kTwoThirds + px) - px, ((cy - py) * kTwoThirds + py) - py);
            ring.push_back(anchor);
            break;
        }
        case GlyphStep::Kind::CurveTo: {
            auto c1 = t.apply(step.x1, step.y1);
            auto c2 = t.apply(step.x2, step.y2);
            if (!ring.empty())
                ring.back().out = rounded_handle(double(c1.x) - p0x, double(c1.y) - p0y);
            auto anchor = anchor_at(px, py);
            anchor.in = rounded_handle(double(c2.x) - px, double(c2.y) - py);
            ring.push_back(anchor);
            break;
        }
        case GlyphStep::Kind::Close:
            finish_ring(ring, rings);
            // continue skips updating p0, so the end of the last drawn segment stays the start for
            // any segment that follows.
            continue;
        }
        p0x = px, p0y = py;
    }
    // Ends a final ring that had no Close.
    finish_ring(ring, rings);
    return rings;
}

Result<std::vector<OutlinedGlyph>> outline_svg_text(std::string const& svg, std::shared_ptr<FontDatabase const> fonts)
{
    svg::ParseOptions options;
    options.fonts = std::move(fonts);
    // With NoGlyphs a missing family gives no glyphs instead of a fallback font, which ends in the
    // no-glyph error below.
    options.missing_family = svg::MissingFamily::NoGlyphs;
    auto tree = svg::parse_svg(svg, options);
    if (!tree)
        return tree.take_error();

    // Each text's absolute transform: the root's viewBox and every ancestor's transform.
    std::vector<OutlinedGlyph> glyphs;
    struct Item {
        svg::Node const* node;
        svg::Transform parent;
    };
    // The walk starts from the view transform, so every glyph ends up in the document's user
    // space.
    std::vector<Item> stack { { &tree->root, tree->view_transform } };
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        // The node's own transform applies first, then its ancestors' transforms.
        auto absolute = parent * node->transform;
        if (node->kind == svg::Node::Kind::Text) {
            for (auto const& span : node->spans) {
                if (!span.visible)
                    continue;
                for (auto const& glyph : span.glyphs) {
                    if (!glyph.outline)
                        continue;
                    auto transform = absolute * glyph.transform;
                    // A transform that is not finite is skipped, so no ring carries a non-finite
                    // coordinate.
                    if (!transform.is_finite())
                        continue;
                    auto rings = glyph_rings(*glyph.outline, transform);
                    // A glyph whose rings were all dropped is left out.
                    if (!rings.empty())
                        glyphs.push_back({ glyph.text, std::move(rings) });
                }
            }
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back({ &*it, absolute });
    }
    // This one error covers empty text, text of only spaces, and a missing family.
    if (glyphs.empty())
        return make_error(kNoGlyphText);
    return glyphs;
}

nlohmann::ordered_json outlined_glyphs_json(std::vector<OutlinedGlyph> const& glyphs)
{
    auto list = nlohmann::ordered_json::array();
    for (auto const& glyph : glyphs) {
        nlohmann::ordered_json item;
        item["text"] = glyph.text;
        item["contours"] = serialize_contours(glyph.contours);
        list.push_back(std::move(item));
    }
    return list;
}

std::vector<CommandSpec> outline_commands()
{
    std::vector<CommandSpec> commands;
    commands.push_back({ "outline_text", Mode::AsyncBlocking, {}, { { "svg", ArgKind::String } },
        [](App&, Args const& args) -> Result<Json> {
            // Exceptions from parsing or outlining become error results, so the command never
            // throws into its caller.
            try {
                auto glyphs = outline_svg_text(args.string(0), system_fonts());
                if (!glyphs)
                    return glyphs.take_error();
                // The bridge answers plain JSON values; the ordered keys survive as text order
                // only where the caller serialises this value itself.
                return outlined_glyphs_json(*glyphs);
            } catch (std::exception const& e) {
                return make_error(std::string("アウトライン化が途中で止まりました: ") + e.what());
            } catch (...) {
                return make_error("アウトライン化が途中で止まりました: unknown exception");
            }
        } });
    return commands;
}

}
