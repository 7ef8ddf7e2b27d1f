/*
 * Rounding and ring-closing helpers that glyph outlining calls anchor by anchor, plus the JSON
 * writer for the finished rings. finish_ring must run at each ring boundary so that the current
 * ring starts empty for the next one.
 */
#include "outline/anchor_ring.h"

#include <cmath>

namespace vd {

double round_to_thousandths(double v) { return std::round(v * 1000) / 1000; }

std::optional<Point> rounded_handle(double dx, double dy)
{
    Point p { round_to_thousandths(dx), round_to_thousandths(dy) };
    // The zero test runs after rounding, so a handle of (0.0004, 0) becomes (0, 0) and is left
    // absent rather than written as a zero offset.
    if (p.x == 0 && p.y == 0)
        return std::nullopt;
    // A rounded -0 is written as 0.
    p.x += 0.0, p.y += 0.0;
    return p;
}

void finish_ring(Ring& current, std::vector<Ring>& rings)
{
    // Moving out and then clearing leaves current empty and reusable even when the ring is dropped
    // below.
    Ring ring = std::move(current);
    current.clear();
    if (ring.size() < 2)
        return;
    auto const& first = ring.front();
    auto const& last = ring.back();
    // For example, with a start at (0,0) and a closing curve ending at (0,0), the duplicate end
    // goes and its in handle moves to the first anchor, which the closing segment reaches.
    if (std::abs(first.x - last.x) < 0.000001 && std::abs(first.y - last.y) < 0.000001) {
        ring.front().in = last.in;
        ring.pop_back();
        // Two anchors whose ends coincide collapse to one, and that is dropped.
        if (ring.size() < 2)
            return;
    }
    rings.push_back(std::move(ring));
}

static nlohmann::ordered_json point_json(Point const& p)
{
    nlohmann::ordered_json json;
    json["x"] = p.x;
    json["y"] = p.y;
    return json;
}

nlohmann::ordered_json anchor_json(Anchor const& anchor)
{
    nlohmann::ordered_json json;
    json["x"] = anchor.x;
    json["y"] = anchor.y;
    if (anchor.in)
        json["in"] = point_json(*anchor.in);
    if (anchor.out)
        json["out"] = point_json(*anchor.out);
    return json;
}

nlohmann::ordered_json serialize_contours(std::vector<Ring> const& rings)
{
    auto list = nlohmann::ordered_json::array();
    for (auto const& ring : rings) {
        auto anchors = nlohmann::ordered_json::array();
        for (auto const& anchor : ring)
            anchors.push_back(anchor_json(anchor));
        list.push_back(std::move(anchors));
    }
    return list;
}

}
