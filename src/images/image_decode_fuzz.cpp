// Decodes arbitrary bytes as PNG and as JPEG, and reads their header sizes, which must agree with
// every successful decode. The first byte picks a prefix (the PNG signature
// with an IHDR chunk start, a JPEG start-of-image, or none) so mutations reach past the headers.

#include "images/image.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> bytes;
    switch (data[0] % 3) {
    case 0:
        bytes = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
        break;
    case 1:
        bytes = { 0xFF, 0xD8 };
        break;
    default:
        break;
    }
    bytes.insert(bytes.end(), data + 1, data + size);
    auto decoded = { std::make_pair(vd::decode_png(bytes), vd::read_png_size(bytes)), std::make_pair(vd::decode_jpeg(bytes), vd::read_jpeg_size(bytes)) };
    for (auto const& [result, size] : decoded) {
        if (result) {
            if (result->pixels.size() != std::size_t(result->width) * result->height)
                std::abort();
            if (!size || size->width != result->width || size->height != result->height)
                std::abort();
        } else if (result.error().empty()) {
            std::abort();
        }
        if (!size && size.error().empty())
            std::abort();
    }
    return 0;
}
