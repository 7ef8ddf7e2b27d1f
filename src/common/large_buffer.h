#pragma once

// Large buffers filled once (a document's text). On this kind of machine every fresh 4 KiB page
// costs a fault, which for tens of megabytes is several times the copy itself; asking for huge
// pages before the first write makes it a fault per 2 MiB.

#include <cstddef>
#include <string>

namespace vd {

/** Buffers at least this large ask for huge pages. */
inline constexpr std::size_t LARGE_BUFFER_BYTES = std::size_t { 8 } << 20;

/** Reserves `size` bytes in `text` (left empty), asking for huge pages where they are large. */
void reserve_large(std::string& text, std::size_t size);

}
