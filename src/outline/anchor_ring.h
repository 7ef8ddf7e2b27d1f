#pragma once

// The native wire form of anchors and the ring-closing rule, shared by text outlining and the
// trace command so both write rings the same way.

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace vd {

/** A handle offset from its anchor. */
struct Point {
    double x { 0 };
    double y { 0 };
};

/** One anchor of a closed ring: its position and optional handle offsets. */
struct Anchor {
    double x { 0 };
    double y { 0 };
    std::optional<Point> in;
    std::optional<Point> out;
};

/** A closed ring of anchors; each segment is a cubic through `out` and the next `in`. */
using Ring = std::vector<Anchor>;

/** v × 1000 rounded half away from zero, divided by 1000. */
double round_to_thousandths(double v);

/** A handle rounded to thousandths; absent when both components round to 0. */
std::optional<Point> rounded_handle(double dx, double dy);

/**
 * Ends the current ring: fewer than 2 anchors are dropped; a last anchor that coincides with
 * the first (within 0.000001 on both axes) gives its `in` to the first and is dropped; what
 * remains with 2 or more anchors is appended to `rings`. `current` is left empty.
 */
void finish_ring(Ring& current, std::vector<Ring>& rings);

/** An anchor as JSON: `x`, `y`, then `in` and `out` only when present. */
nlohmann::ordered_json anchor_json(Anchor const& anchor);

/** A list of rings as JSON, as outlining and tracing answer them. */
nlohmann::ordered_json serialize_contours(std::vector<Ring> const& rings);

}
