#pragma once

#include <nlohmann/json.hpp>

namespace vd {

/** JSON values of the bridge and its events. Objects keep their keys in insertion order, so
 * records are written in their documented key order. */
using Json = nlohmann::ordered_json;

}
