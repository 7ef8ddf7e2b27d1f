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

/** How finely a blur is computed: on every device pixel, or on a coarser grid and scaled up. */
enum class BlurResolution {
    Full,
    /** Wide blurs on a grid of blocks up to a quarter of the deviation, scaled back up smoothly. */
    Reduced,
};

/**
 * Draws one node (its own transform, opacity, clip and blur included); `parent` maps the
 * node's parent user space to device pixels, whatever the context's current matrix.
 */
void render_node(Node const& node, cairo_t* cr, Transform const& parent, BlurResolution blur = BlurResolution::Full);

/** The block size a reduced blur of these deviations (in pixels) on this surface is computed on; 1 for full resolution. */
int reduced_blur_factor(double sigma_x, double sigma_y, int width, int height);

/**
 * Blurs premultiplied ARGB pixels in place on a grid `factor` times coarser: averaged down in
 * blocks, blurred with the deviations divided by `factor`, and scaled back up bilinearly.
 */
void gaussian_blur_reduced(std::uint32_t* pixels, int width, int height, int stride_words, double sigma_x, double sigma_y, int factor);

/** Blurs premultiplied ARGB pixels in place with standard deviations in pixels (box-blur approximation). */
void gaussian_blur(std::uint32_t* pixels, int width, int height, int stride_words, double sigma_x, double sigma_y);

}
