#pragma once

// The cairo renderer of the parsed tree.

#include "svg/tree.h"

typedef struct _cairo cairo_t;

namespace vd::svg {

/**
 * Draws the whole tree onto `cr`, whose current matrix maps the document's user space (after
 * the viewBox) to device pixels. Nodes that cannot be drawn (a degenerate transform, a layer
 * that cannot be allocated) are left out; the context is never left in an error state by us.
 */
void render_tree(Tree const& tree, cairo_t* cr);

/**
 * Draws one node (its own transform, opacity, clip and blur included); `parent` maps the
 * node's parent user space to device pixels, whatever the context's current matrix.
 */
void render_node(Node const& node, cairo_t* cr, Transform const& parent);

/** Blurs premultiplied ARGB pixels in place with standard deviations in pixels (box-blur approximation). */
void gaussian_blur(std::uint32_t* pixels, int width, int height, int stride_words, double sigma_x, double sigma_y);

}
