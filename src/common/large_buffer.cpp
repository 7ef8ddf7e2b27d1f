/*
 * Asks the kernel for huge pages over large string buffers, and copies many texts on several
 * threads when together they are large.
 */
#include "common/large_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include <sys/mman.h>

namespace vd {

void reserve_large(std::string& text, std::size_t size)
{
    text.reserve(size);
    if (text.capacity() < LARGE_BUFFER_BYTES)
        return;
    // Only whole huge pages inside the buffer; a hint the kernel may ignore.
    constexpr std::uintptr_t huge = std::uintptr_t { 2 } << 20;
    // The start is rounded up and the end rounded down to 2 MiB. For example, data at 0x100100
    // with an 8 MiB capacity gives begin 0x200000 and end 0x800000, which is 3 huge pages.
    auto const begin = (reinterpret_cast<std::uintptr_t>(text.data()) + huge - 1) & ~(huge - 1);
    auto const end = (reinterpret_cast<std::uintptr_t>(text.data()) + text.capacity()) & ~(huge - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::vector<std::string> copy_texts(std::vector<std::string_view> const& texts)
{
    std::vector<std::string> copies(texts.size());
    std::size_t total = 0;
    for (auto text : texts)
        total += text.size();
    std::atomic<std::size_t> next { 0 };
    auto copy = [&] {
        // Threads take indices from one shared atomic counter, so each text is copied exactly
        // once, whatever the thread count.
        for (auto i = next++; i < texts.size(); i = next++)
            copies[i].assign(texts[i]);
    };
    // Below 8 MiB in all, the copy uses one thread. Otherwise it uses the smallest of 8, the
    // number of texts and the hardware thread count, which counts as 1 when reported as 0.
    std::size_t const threads = total < LARGE_BUFFER_BYTES ? 1 : std::min<std::size_t>({ 8, texts.size(), std::max(1u, std::thread::hardware_concurrency()) });
    on_threads(threads, [&](std::size_t) { copy(); });
    return copies;
}

}
