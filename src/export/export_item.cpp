/*
 * Reads the ExportItem record from JSON in two shapes: an object keyed by field name, or an array
 * holding the values in the order of kItemKeys. Both shapes are first mapped to one array of field
 * pointers, so the value checks after that are shared. fileName and format are required; svg,
 * scale and pdf are optional. The decode functions read the record and then write out its object
 * form again, so the dispatcher receives a normalised record with the pdf part rebuilt from its
 * parsed spec.
 */
#include "export/export_item.h"

#include "pdf/pdf_spec.h"

#include <array>

namespace vd {

namespace {

// This order is the position order of the array form; only the first kRequiredItemKeys entries
// must be present.
constexpr std::array<char const*, 5> kItemKeys = { "fileName", "format", "svg", "scale", "pdf" };
constexpr std::size_t kRequiredItemKeys = 2;

Result<std::string> read_string(Json const& value)
{
    if (!value.is_string())
        return make_error(wrong_json_type(value, "a string"));
    return value.get<std::string>();
}

}

Result<ExportItem> read_export_item(Json const& value)
{
    // A null pointer marks an absent optional field; after the checks below the two required ones
    // are never null.
    std::array<Json const*, kItemKeys.size()> fields {};
    if (value.is_object()) {
        for (std::size_t i = 0; i < kItemKeys.size(); ++i) {
            auto it = value.find(kItemKeys[i]);
            // Keys outside kItemKeys are never looked up, so an object with extra keys still
            // reads.
            if (it != value.end())
                fields[i] = &*it;
            else if (i < kRequiredItemKeys)
                return make_error(std::string("missing field `") + kItemKeys[i] + "`");
        }
    } else if (value.is_array()) {
        // Example: an array of 3 values fills fileName, format and svg, and leaves scale and pdf
        // at the ExportItem defaults.
        if (value.size() < kRequiredItemKeys || value.size() > kItemKeys.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected struct ExportItem with 5 elements");
        for (std::size_t i = 0; i < value.size(); ++i)
            fields[i] = &value[i];
    } else {
        return make_error(wrong_json_type(value, "struct ExportItem"));
    }

    ExportItem item;
    auto name = read_string(*fields[0]);
    if (!name)
        return name.take_error();
    item.file_name = std::move(*name);
    auto format = read_string(*fields[1]);
    if (!format)
        return format.take_error();
    item.format = std::move(*format);
    if (fields[2]) {
        auto svg = read_string(*fields[2]);
        if (!svg)
            return svg.take_error();
        item.svg = std::move(*svg);
    }
    if (fields[3]) {
        if (!fields[3]->is_number())
            return make_error(wrong_json_type(*fields[3], "f32"));
        // Any JSON number, whole or not, is accepted and narrowed to float; whether it is above
        // zero is checked only when rendering.
        item.scale = static_cast<float>(fields[3]->get<double>());
    }
    // An explicit null pdf counts as absent. A present one is parsed into a spec and stored as
    // that spec's JSON, so the item keeps the normalised form.
    if (fields[4] && !fields[4]->is_null()) {
        auto spec = pdf::read_pdf_spec(nlohmann::json(*fields[4]));
        if (!spec)
            return spec.take_error();
        item.pdf = pdf::pdf_spec_json(*spec);
    }
    return item;
}

Result<std::vector<ExportItem>> read_export_items(Json const& value)
{
    if (!value.is_array())
        return make_error(wrong_json_type(value, "a sequence"));
    std::vector<ExportItem> items;
    items.reserve(value.size());
    for (auto const& element : value) {
        auto item = read_export_item(element);
        if (!item)
            return item.take_error();
        items.push_back(std::move(*item));
    }
    return items;
}

Json export_item_json(ExportItem const& item)
{
    Json object = Json::object();
    object["fileName"] = item.file_name;
    object["format"] = item.format;
    // svg and scale are always written, holding ExportItem's defaults when the input left them
    // out.
    object["svg"] = item.svg;
    object["scale"] = item.scale;
    if (item.pdf)
        object["pdf"] = Json(*item.pdf);
    return object;
}

Result<Json> decode_export_item_argument(Json const& value)
{
    auto item = read_export_item(value);
    if (!item)
        return item.take_error();
    return export_item_json(*item);
}

Result<Json> decode_export_items_argument(Json const& value)
{
    auto items = read_export_items(value);
    if (!items)
        return items.take_error();
    Json list = Json::array();
    for (auto const& item : *items)
        list.push_back(export_item_json(item));
    return list;
}

}
