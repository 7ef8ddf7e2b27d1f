#pragma once

// The one PDF producer of the core: a job of SVG pages in, the bytes of one PDF file out.

#include "common/result.h"
#include "fonts/font_database.h"
#include "pdf/pdf_spec.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vd::pdf {

/** Writes the whole file in memory; fails with the first problem's text and no partial file. */
Result<std::vector<std::uint8_t>> render_pdf(PdfSpec const& spec);

/** The same with fonts found on demand (exports pass the system database). */
Result<std::vector<std::uint8_t>> render_pdf(PdfSpec const& spec, FontsOnDemand fonts);

/** The same with an explicit font database (tests). */
Result<std::vector<std::uint8_t>> render_pdf(PdfSpec const& spec, std::shared_ptr<FontDatabase const> fonts);

}
