#pragma once

// The options of one trace, as the interface sends them, resolved into the tracer's settings.

#include "common/json.h"
#include "common/result.h"

#include <cstdint>
#include <tracer/trace_raster.h>

namespace vd::trace {

enum class TraceMode { Bw, Color };

struct TraceOptions {
    TraceMode mode { TraceMode::Color };
    std::int32_t color_precision { 6 };
    std::int32_t layer_difference { 16 };
    std::uint64_t filter_speckle { 4 };
    std::int32_t corner_threshold { 60 };
};

/**
 * Reads the options record (an object, or an array of the values in key order); null counts
 * as absent. Fails with the reader's reason.
 */
Result<TraceOptions> read_trace_options(Json const& value);

/** The record decoder for the bridge: answers the options as an object with every key resolved. */
Result<Json> decode_trace_options_argument(Json const& value);

/** The tracer settings for these options, with each value clamped to its range. */
tracer::TracerConfig tracer_config(TraceOptions const& options);

}
