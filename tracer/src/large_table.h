#pragma once

// A fixed-size table of plain values for the colour builder's largest tables (one value per
// pixel, or per region of a noisy raster, up to some 70 MiB each).

#include "parallel_for.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace vd::tracer {

/** A table of `size` values, all set to one value when it is made. Writing fresh memory for the
    first time costs a page fault per 4 KiB (about 2.5 ms per MiB measured on the benchmark
    machine), which for the builder's tables is a good part of a trace; a large table is
    therefore filled in chunks on a few threads (parallel_for), which gives the same values. */
template<typename T>
class LargeTable {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>, "a large table holds plain values");

public:
    using value_type = T;

    LargeTable() = default;
    LargeTable(std::size_t size, T const& value)
        : m_size(size)
        , m_data(static_cast<T*>(::operator new(std::max<std::size_t>(size, 1) * sizeof(T), std::align_val_t { alignof(T) })))
    {
        std::size_t const chunks = (size + chunk_size - 1) / chunk_size;
        auto fill = [&](std::size_t chunk) {
            std::size_t const begin = chunk * chunk_size;
            std::uninitialized_fill_n(m_data.get() + begin, std::min(chunk_size, size - begin), value);
        };
        if (chunks <= 1)
            fill(0);
        else
            parallel_for(chunks, fill);
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* data() { return m_data.get(); }
    T const* data() const { return m_data.get(); }
    T& operator[](std::size_t index) { return m_data.get()[index]; }
    T const& operator[](std::size_t index) const { return m_data.get()[index]; }
    T* begin() { return data(); }
    T* end() { return data() + m_size; }
    T const* begin() const { return data(); }
    T const* end() const { return data() + m_size; }

private:
    // Values filled by one piece of work, 1 MiB; a table of one chunk or less is filled by the
    // calling thread alone.
    static constexpr std::size_t chunk_size = (std::size_t { 1 } << 20) / sizeof(T);

    struct Release {
        void operator()(T* data) const { ::operator delete(data, std::align_val_t { alignof(T) }); }
    };

    std::size_t m_size = 0;
    std::unique_ptr<T, Release> m_data;
};

}
