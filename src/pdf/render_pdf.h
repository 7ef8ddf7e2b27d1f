#pragma once

// The one PDF producer of the core: a job of SVG pages in, the bytes of one PDF file out.

#include "common/result.h"
#include "fonts/font_database.h"
#include "pdf/pdf_spec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vd::pdf {

/** The longest side of a page in points, as PDF readers accept it. */
inline constexpr float MAX_PAGE_SIDE = 14400;

/** The refusal of a page whose size is not finite, zero or above `MAX_PAGE_SIDE`; pages count from 1. */
inline std::string page_size_text(std::size_t page_number) { return "ページの大きさが PDF の範囲を超えています: " + std::to_string(page_number); }

/** Writes the whole file in memory; fails with the first problem's text and no partial file. */
Result<std::vector<std::uint8_t>> render_pdf(PdfSpec const& spec);

/** The same with fonts found on demand (exports pass the system database). */
Result<std::vector<std::uint8_t>> render_pdf(PdfSpec const& spec, FontsOnDemand fonts);

/** The same with an explicit font database (tests). */
Result<std::vector<std::uint8_t>> render_pdf(PdfSpec const& spec, std::shared_ptr<FontDatabase const> fonts);

/** The same with a chosen number of image workers; the bytes do not depend on it. */
Result<std::vector<std::uint8_t>> render_pdf(PdfSpec const& spec, std::shared_ptr<FontDatabase const> fonts, unsigned workers);

}
