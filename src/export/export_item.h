#pragma once

// The `ExportItem` record as the bridge hands it over: read from an object or an array of its
// values in key order, checked before any command body runs.

#include "common/json.h"
#include "common/result.h"
#include "export/raster.h"

#include <vector>

namespace vd {

/** Reads one `ExportItem`; fails with the JSON reader's reason. */
Result<ExportItem> read_export_item(Json const& value);

/** Reads a list of `ExportItem` records. */
Result<std::vector<ExportItem>> read_export_items(Json const& value);

/** The object form of an item, keys in record order (`pdf` left out when absent). */
Json export_item_json(ExportItem const& item);

/** The record decoder of one item for the dispatcher. */
Result<Json> decode_export_item_argument(Json const& value);

/** The record decoder of a list of items for the dispatcher. */
Result<Json> decode_export_items_argument(Json const& value);

}
