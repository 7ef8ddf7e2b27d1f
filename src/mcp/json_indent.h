#pragma once

// A compact JSON text written out indented by two spaces. The page sends a document's view
// compact (a third of the size, and its engine writes it several times faster without an
// indent); the agent reads it indented, as the engine would have written it.

#include <string>
#include <string_view>

namespace vd {

/**
 * `compact` (JSON text without whitespace outside strings, as JSON.stringify writes it) as
 * JSON.stringify(value, null, 2) writes the same value: members and items on lines of their own,
 * two spaces per level, ": " after keys, empty objects and arrays as "{}" and "[]". Strings are
 * copied byte for byte. Any other text is rewritten by the same rules, without failing.
 */
std::string indent_json(std::string_view compact);

}
