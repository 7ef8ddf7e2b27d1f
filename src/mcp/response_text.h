#pragma once

// The text of an MCP answer, written faster than the JSON library writes it: a get_document of
// 100,000 shapes carries a string of 40 MB, whose escaping, byte by byte, took the HTTP thread a second.

#include "common/json.h"

#include <string>

namespace vd {

/** `value` as JSON text without spaces, in ASCII: the same text as `value.dump(-1, ' ', true, replace)`. */
std::string response_text(Json const& value);

}
