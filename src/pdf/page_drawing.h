#pragma once

// One parsed page as content-stream operators, with the images and transparency states it
// needs made as objects on the way.

#include "common/result.h"
#include "pdf/write_context.h"
#include "svg/tree.h"

#include <string>

namespace vd::pdf {

/**
 * Writes a group and everything under it. `parent` is the absolute transform of the group's
 * parent (page user space to the root's space), used for nodes drawn as images, which are queued
 * on the context and named in the content once written. Fails with the text of the first node
 * that cannot be written.
 */
Status write_pdf_group(WriteContext& context, PageContent& content, svg::Node const& group, svg::Transform const& parent, double opacity, int depth = 0);

/** The path construction operators of a path (m, l, c, h). */
void write_path_segments(std::string& content, svg::Path const& path, svg::Transform const& t = {});

/** A transform as the six operands of cm. */
std::string cm_operator(svg::Transform const& t);

}
