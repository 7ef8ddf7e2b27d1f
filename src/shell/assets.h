#pragma once

// The interface's files, packed into the executable at build time.

#include <cstddef>
#include <span>
#include <string_view>

namespace vd {

struct PackedAsset {
    std::string_view path; // "/index.html", "/assets/index-1a2b3c.js", ...
    std::string_view mime;
    unsigned char const* data; // Brotli-compressed bytes
    std::size_t size;
    std::size_t original_size;
};

/** Every packed asset, sorted by path. Defined by the generated source. */
std::span<PackedAsset const> packed_assets();

}
