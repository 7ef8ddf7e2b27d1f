// Decodes arbitrary text as base64: a decoded value must encode back to exactly the same text,
// since decoding is strict and every byte string has one encoding.

#include "common/base64.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto bytes = vd::base64_decode(text);
    if (!bytes) {
        if (bytes.error().empty())
            std::abort();
        return 0;
    }
    if (vd::base64_encode(*bytes) != text)
        std::abort();
    return 0;
}
