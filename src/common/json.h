#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vd {

/** JSON values of the bridge and its events. Objects keep their keys in insertion order, so
 * records are written in their documented key order. */
using Json = nlohmann::ordered_json;

/** How the JSON reader names a value in its reasons: "integer `5`", "string \"x\"", "map", … */
std::string describe_json(Json const& value);

/** The reader's reason for a value of the wrong kind: "invalid type: <value>, expected <what>". */
std::string wrong_json_type(Json const& value, char const* expected);

}
