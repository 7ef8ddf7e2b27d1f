/*
 * Checks a JSON value against the PDF job record and turns it into a PdfSpec. Failures come as
 * messages of fixed forms: invalid type, missing field, invalid length or unknown variant. The job
 * and each page may come as an object keyed by field name or as an array of values in field order,
 * and fields_of lines both forms up into one array of pointers for the readers to check field by
 * field. The first bad field stops the read, and its error passes up unchanged. pdf_spec_json
 * writes a read spec back as an object, and the argument decoder chains the two.
 */
#include "pdf/pdf_spec.h"

#include "common/quoted_input.h"

#include <array>
#include <optional>

namespace vd::pdf {

using nlohmann::json;

namespace {

// Integers, unsigned numbers and floats all read as "a number", so the message does not depend on
// how the parser stored the value.
std::string kind_of(json const& value)
{
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    default: return "a value";
    }
}

Error wrong(json const& value, std::string const& expected) { return make_error("invalid type: " + kind_of(value) + ", expected " + expected); }

// The fields of a record in key order, from an object (by key) or an array (by position).
// Absent optional fields stay null.
template<std::size_t N>
Result<std::array<json const*, N>> fields_of(json const& value, std::array<char const*, N> const& keys, std::size_t required, char const* record)
{
    // Keys must list the required fields first: a key at an index below `required` must be
    // present, and later keys may be missing and stay null. For the job, with 4 keys and 2
    // required, colorMode and pages are needed and both crop flags are optional.
    std::array<json const*, N> fields {};
    if (value.is_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            auto it = value.find(keys[i]);
            if (it != value.end())
                fields[i] = &*it;
            else if (i < required)
                return make_error(std::string("missing field `") + keys[i] + "`");
        }
        return fields;
    }
    if (value.is_array()) {
        // An array may stop early, but only after its required fields: for PdfSpec a length of 2,
        // 3 or 4 passes, and the missing tail stays null.
        if (value.size() < required || value.size() > N)
            return make_error("invalid length " + std::to_string(value.size()) + ", expected struct " + record + " with " + std::to_string(N) + " elements");
        for (std::size_t i = 0; i < value.size(); ++i)
            fields[i] = &value[i];
        return fields;
    }
    return wrong(value, std::string("struct ") + record);
}

Result<float> read_float(json const& value)
{
    if (!value.is_number())
        return wrong(value, "f32");
    // Any JSON number is accepted, including an integer such as 1, and it is narrowed to float
    // through double.
    return static_cast<float>(value.get<double>());
}

Result<bool> read_bool(json const* value)
{
    // An absent optional flag reads as false.
    if (!value)
        return false;
    if (!value->is_boolean())
        return wrong(*value, "a boolean");
    return value->get<bool>();
}

Result<PdfPage> read_page(json const& value)
{
    auto fields = fields_of<3>(value, { "svg", "mmPerUnit", "bleedMm" }, 3, "PdfPage");
    if (!fields)
        return fields.take_error();
    auto [svg, mm, bleed] = *fields;
    if (!svg->is_string())
        return wrong(*svg, "a string");
    auto mm_value = read_float(*mm);
    if (!mm_value)
        return mm_value.take_error();
    auto bleed_value = read_float(*bleed);
    if (!bleed_value)
        return bleed_value.take_error();
    return PdfPage { svg->get<std::string>(), *mm_value, *bleed_value };
}

}

Result<PdfSpec> read_pdf_spec(json const& value)
{
    auto fields = fields_of<4>(value, { "colorMode", "pages", "cropToTrim", "cropMarks" }, 2, "PdfSpec");
    if (!fields)
        return fields.take_error();
    auto [mode, pages, crop_to_trim, crop_marks] = *fields;
    PdfSpec spec;
    if (!mode->is_string())
        return wrong(*mode, "a string");
    // Matching is exact and case-sensitive, so "CMYK" is refused.
    if (*mode == "rgb")
        spec.color_mode = ColorMode::Rgb;
    else if (*mode == "cmyk")
        spec.color_mode = ColorMode::Cmyk;
    else
        return make_error("unknown variant `" + quoted_input(mode->get_ref<std::string const&>()) + "`, expected `rgb` or `cmyk`");
    // An empty array passes here; rendering is what refuses a job with no pages.
    if (!pages->is_array())
        return wrong(*pages, "a sequence");
    for (auto const& page : *pages) {
        auto read = read_page(page);
        if (!read)
            return read.take_error();
        spec.pages.push_back(std::move(*read));
    }
    auto trim = read_bool(crop_to_trim);
    if (!trim)
        return trim.take_error();
    auto marks = read_bool(crop_marks);
    if (!marks)
        return marks.take_error();
    spec.crop_to_trim = *trim;
    spec.crop_marks = *marks;
    return spec;
}

json pdf_spec_json(PdfSpec const& spec)
{
    json pages = json::array();
    for (auto const& page : spec.pages)
        pages.push_back({ { "svg", page.svg }, { "mmPerUnit", page.mm_per_unit }, { "bleedMm", page.bleed_mm } });
    return { { "colorMode", spec.color_mode == ColorMode::Rgb ? "rgb" : "cmyk" }, { "pages", std::move(pages) },
        { "cropToTrim", spec.crop_to_trim }, { "cropMarks", spec.crop_marks } };
}

// An array input leaves with named keys, unknown keys are dropped, absent flags become false and
// numbers come back at float precision.
Result<json> decode_pdf_spec_argument(json const& value)
{
    auto spec = read_pdf_spec(value);
    if (!spec)
        return spec.take_error();
    return pdf_spec_json(*spec);
}

}
