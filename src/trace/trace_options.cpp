/*
 * Parses the trace options record, which arrives either as an object keyed by name or as a
 * positional array, into `TraceOptions`; its refusal texts follow the form of a typed
 * deserializer. `decode_trace_options_argument` is what the bridge runs over the raw argument,
 * returning the same options with every key filled. `tracer_config` then clamps each value into
 * the tracer's range and adds its fixed settings.
 */
#include "trace/trace_options.h"

#include "common/quoted_input.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vd::trace {

namespace {

Error wrong_type(Json const& value, char const* expected) { return make_error(wrong_json_type(value, expected)); }

// Non-negative JSON integers are checked on the unsigned branch first; 4294967296 is above 2³¹ − 1
// and is refused there.
Result<std::int32_t> read_i32(Json const& value)
{
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return make_error("invalid value: " + describe_json(value) + ", expected i32");
        return static_cast<std::int32_t>(value.get<std::uint64_t>());
    }
    // Negative values, and signed integers built in code, are range-checked as 64-bit. Floats and
    // other types fall through to the type error.
    if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
            return make_error("invalid value: " + describe_json(value) + ", expected i32");
        return static_cast<std::int32_t>(n);
    }
    return wrong_type(value, "i32");
}

Result<std::uint64_t> read_u64(Json const& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        // Signed values arrive when the JSON is built in code; those of zero or more are valid
        // counts, and negative ones are refused.
        if (value.get<std::int64_t>() >= 0)
            return static_cast<std::uint64_t>(value.get<std::int64_t>());
        return make_error("invalid value: " + describe_json(value) + ", expected u64");
    }
    return wrong_type(value, "u64");
}

}

Result<TraceOptions> read_trace_options(Json const& value)
{
    static constexpr std::array<char const*, 5> keys = { "mode", "colorPrecision", "layerDifference", "filterSpeckle", "cornerThreshold" };
    std::array<Json const*, 5> fields {};
    // Object keys are looked up by name, so extra keys are ignored; a null counts as absent and
    // the default is kept.
    if (value.is_object()) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto it = value.find(keys[i]);
            if (it != value.end() && !it->is_null())
                fields[i] = &*it;
        }
    } else if (value.is_array()) {
        // An array is positional and may hold 1 to 5 values; trailing fields that are left out
        // keep their defaults.
        if (value.empty() || value.size() > keys.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected struct TraceOptions with 5 elements");
        for (std::size_t i = 0; i < value.size(); ++i)
            if (!value[i].is_null())
                fields[i] = &value[i];
    } else {
        return wrong_type(value, "struct TraceOptions");
    }

    TraceOptions options;
    // `mode` is checked first, so a record with both a bad mode and bad numbers reports the mode.
    if (!fields[0])
        return make_error("missing field `mode`");
    if (!fields[0]->is_string())
        return wrong_type(*fields[0], "a string");
    if (*fields[0] == "bw")
        options.mode = TraceMode::Bw;
    else if (*fields[0] == "color")
        options.mode = TraceMode::Color;
    else
        return make_error("unknown variant `" + quoted_input(fields[0]->get_ref<std::string const&>()) + "`, expected `bw` or `color`");
    // Indices 1, 2 and 4 are the signed fields, read in that order; the first failure is returned.
    // Values are not clamped here.
    for (int i : { 1, 2, 4 }) {
        if (!fields[i])
            continue;
        auto read = read_i32(*fields[i]);
        if (!read)
            return read.take_error();
        (i == 1 ? options.color_precision : i == 2 ? options.layer_difference : options.corner_threshold) = *read;
    }
    if (fields[3]) {
        auto read = read_u64(*fields[3]);
        if (!read)
            return read.take_error();
        options.filter_speckle = *read;
    }
    return options;
}

// The object written back always holds all five keys, with defaults filled in for absent ones.
Result<Json> decode_trace_options_argument(Json const& value)
{
    auto options = read_trace_options(value);
    if (!options)
        return options.take_error();
    Json object = Json::object();
    object["mode"] = options->mode == TraceMode::Bw ? "bw" : "color";
    object["colorPrecision"] = options->color_precision;
    object["layerDifference"] = options->layer_difference;
    object["filterSpeckle"] = options->filter_speckle;
    object["cornerThreshold"] = options->corner_threshold;
    return object;
}

// Clamps every value into its range: speckle to at most 128, precision to 1–8, layer difference to
// 1–255, and corner to 0–180° before conversion to radians. Length, iteration and splice settings
// are fixed.
tracer::TracerConfig tracer_config(TraceOptions const& options)
{
    tracer::TracerConfig config;
    config.colour_mode = options.mode == TraceMode::Bw ? tracer::ColourMode::binary : tracer::ColourMode::colour;
    config.filter_speckle = std::min<std::uint64_t>(options.filter_speckle, 128);
    config.color_precision = std::clamp(options.color_precision, 1, 8);
    config.layer_difference = std::clamp(options.layer_difference, 1, 255);
    config.corner_threshold = tracer::degrees_to_radians(std::clamp(options.corner_threshold, 0, 180));
    config.length_threshold = 4.0;
    config.max_iterations = 10;
    config.splice_threshold = tracer::degrees_to_radians(45);
    return config;
}

}
