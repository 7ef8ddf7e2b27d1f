#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace vd {

/** JSON values of the bridge and its events. Objects keep their keys in insertion order, so
 * records are written in their documented key order. */
using Json = nlohmann::ordered_json;

/** The deepest nesting of arrays and objects accepted in JSON that comes from outside. */
inline constexpr std::size_t kMaxJsonNesting = 512;

/**
 * Parses JSON from outside the core (bridge records, MCP bodies, files). Answers a discarded
 * value for text that is not JSON or that nests deeper than `kMaxJsonNesting`, so that no later
 * copy, walk or dump recurses deeper than that.
 */
Json parse_json(std::string_view text);

/** Whether the JSON text opens more than `limit` arrays and objects inside each other (strings skipped). */
bool json_nests_deeper_than(std::string_view text, std::size_t limit = kMaxJsonNesting);

/** How the JSON reader names a value in its reasons: "integer `5`", "string \"x\"" (a long string cut), "map", … */
std::string describe_json(Json const& value);

/** The reader's reason for a value of the wrong kind: "invalid type: <value>, expected <what>". */
std::string wrong_json_type(Json const& value, char const* expected);

}
