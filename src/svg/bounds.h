#pragma once

// Bounding boxes of parsed nodes, for bounding-box units, for sizing the renderer's layers and
// for the PDF writer.

#include "svg/tree.h"

#include <optional>

namespace vd::svg {

/** Which box of a node. */
enum class BoundsKind {
    Fill,   // the geometry alone (SVG's object bounding box)
    Visual, // everything that may paint: strokes, blur regions, limited by clips
};

/** The exact box of a path under `t` (curve extremes solved, not control points); nothing when empty. */
std::optional<Rect> path_bounds(Path const& path, Transform const& t);

/** The box of `node` (its own transform included) in the space of its parent under `parent`. */
std::optional<Rect> node_bounds(Node const& node, Transform const& parent, BoundsKind kind);

}
