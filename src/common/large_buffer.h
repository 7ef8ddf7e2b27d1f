#pragma once

// Large buffers filled once (a document's text). On this kind of machine every fresh 4 KiB page
// costs a fault, which for tens of megabytes is several times the copy itself; asking for huge
// pages before the first write makes it a fault per 2 MiB.

#include <cstddef>
#include <string>
#include <system_error>
#include <thread>
#include <string_view>
#include <vector>

namespace vd {

/** Buffers at least this large ask for huge pages. */
inline constexpr std::size_t LARGE_BUFFER_BYTES = std::size_t { 8 } << 20;

/** Reserves `size` bytes in `text` (left empty), asking for huge pages where they are large. */
void reserve_large(std::string& text, std::size_t size);

/**
 * Copies of `texts`. When they come to LARGE_BUFFER_BYTES together they are made on several
 * threads: each is too small for huge pages, so its fresh pages fault one by one, and the
 * faults, not the copy, are what takes the time.
 */
std::vector<std::string> copy_texts(std::vector<std::string_view> const& texts);

/**
 * Runs `work(i)` for each i below `count`, the first on this thread and the others on threads of
 * their own; where no more threads can be started the rest run here.
 */
template<typename Work>
void on_threads(std::size_t count, Work const& work)
{
    std::vector<std::thread> helpers;
    std::size_t started = 1;
    try {
        for (; started < count; ++started)
            helpers.emplace_back([&work, started] { work(started); });
    } catch (std::system_error const&) {
        // Fewer threads only make it slower.
    }
    work(0);
    for (std::size_t i = started; i < count; ++i)
        work(i);
    for (auto& helper : helpers)
        helper.join();
}

}
