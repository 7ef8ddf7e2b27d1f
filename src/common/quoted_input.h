#pragma once

// Texts that quote what they were given (a tool name, a file name, a value) stay short: a
// megabyte of input must not come back as a megabyte of error.

#include <cstddef>
#include <string>
#include <string_view>

namespace vd {

/** At most this many characters of an input are quoted in a message. */
inline constexpr std::size_t max_quoted_characters = 200;

/**
 * `text` as a message may quote it: unchanged up to 200 characters (code points, not bytes),
 * else its first 200 characters followed by "…". A cut never splits a UTF-8 sequence.
 */
std::string quoted_input(std::string_view text);

}
