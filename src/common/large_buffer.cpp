#include "common/large_buffer.h"

#include <cstdint>

#include <sys/mman.h>

namespace vd {

void reserve_large(std::string& text, std::size_t size)
{
    text.reserve(size);
    if (text.capacity() < LARGE_BUFFER_BYTES)
        return;
    // Only whole huge pages inside the buffer; a hint the kernel may ignore.
    constexpr std::uintptr_t huge = std::uintptr_t { 2 } << 20;
    auto const begin = (reinterpret_cast<std::uintptr_t>(text.data()) + huge - 1) & ~(huge - 1);
    auto const end = (reinterpret_cast<std::uintptr_t>(text.data()) + text.capacity()) & ~(huge - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}
