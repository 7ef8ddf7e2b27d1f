#pragma once

// The PDF job as the bridge and the print queue hand it over.

#include "common/result.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vd::pdf {

enum class ColorMode { Rgb, Cmyk };

struct PdfPage {
    std::string svg;
    float mm_per_unit { 0 };
    float bleed_mm { 0 };
};

struct PdfSpec {
    ColorMode color_mode { ColorMode::Rgb };
    std::vector<PdfPage> pages;
    bool crop_to_trim { false };
    bool crop_marks { false };
};

/**
 * Reads a `PdfSpec` record: an object with its keys (others ignored) or an array of its values
 * in key order. Fails with the reader's reason, which the dispatcher puts in its argument text.
 */
Result<PdfSpec> read_pdf_spec(nlohmann::json const& value);

/** The record decoder for the bridge: checks the value and answers it as an object with the record's keys. */
Result<nlohmann::json> decode_pdf_spec_argument(nlohmann::json const& value);

/** The object form of a spec, keys in record order (what the decoder answers). */
nlohmann::json pdf_spec_json(PdfSpec const& spec);

}
