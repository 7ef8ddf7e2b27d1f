#pragma once

// Standard base64 (RFC 4648 alphabet A-Z a-z 0-9 + /) with "=" padding. Decoding is strict:
// padding is required and canonical, and stray bits in the last symbol are refused, so every
// text has at most one byte string and every byte string exactly one text.

#include "common/result.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

/** The padded standard base64 text of `bytes`. */
std::string base64_encode(std::span<std::uint8_t const> bytes);

/** The padded standard base64 text of the bytes of `bytes`. */
std::string base64_encode(std::string_view bytes);

/**
 * Decodes padded standard base64. Fails with the decoder's description of the first fault: an
 * invalid symbol with its offset, an invalid input length, an invalid last symbol, or invalid
 * padding (the texts that callers append to their own prefixes).
 */
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}
