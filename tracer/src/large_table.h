#pragma once

// A fixed-size table of plain values for the colour builder's largest tables (one value per
// pixel, or per region of a noisy raster, up to some 70 MiB each).

#include "parallel_for.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vd::tracer {

/** Memory for a large table, released with release_table_memory. Tables of a few MiB or more are
    laid out on 2 MiB pages where the system offers them: touching fresh memory costs a page fault
    per page, and with 4 KiB pages those faults were most of the cost of filling the builder's
    tables (some 10 ms of processor time per MiB measured on the benchmark machine, against a
    fraction of a millisecond with 2 MiB pages). Only the memory's placement changes. */
inline void* allocate_table_memory(std::size_t bytes, std::size_t alignment)
{
    constexpr std::size_t huge_page = std::size_t { 2 } << 20;
    if (bytes < huge_page)
        return ::operator new(std::max<std::size_t>(bytes, 1), std::align_val_t { alignment });
    std::size_t const rounded = (bytes + huge_page - 1) / huge_page * huge_page;
    void* memory = ::operator new(rounded, std::align_val_t { huge_page });
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A hint: when it is refused the table simply stays on small pages.
    ::madvise(memory, rounded, MADV_HUGEPAGE);
#endif
    return memory;
}

/** Releases memory of allocate_table_memory(bytes, alignment). */
inline void release_table_memory(void* memory, std::size_t bytes, std::size_t alignment)
{
    constexpr std::size_t huge_page = std::size_t { 2 } << 20;
    ::operator delete(memory, std::align_val_t { bytes < huge_page ? alignment : huge_page });
}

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
        , m_data(static_cast<T*>(allocate_table_memory(size * sizeof(T), alignof(T))), Release { size * sizeof(T) })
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
        std::size_t bytes = 0;
        void operator()(T* data) const { release_table_memory(data, bytes, alignof(T)); }
    };

    std::size_t m_size = 0;
    std::unique_ptr<T, Release> m_data;
};

/** A table of plain values that grows by appending up to a capacity fixed when it is made, so it
    never moves; only the values appended touch their memory. */
template<typename T>
class GrowingTable {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>, "a growing table holds plain values");

public:
    using value_type = T;

    GrowingTable() = default;
    explicit GrowingTable(std::size_t capacity)
        : m_data(static_cast<T*>(allocate_table_memory(capacity * sizeof(T), alignof(T))), Release { capacity * sizeof(T) })
    {
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    /** Appends a value; the table must have room for it. */
    void push_back(T const& value) { m_data.get()[m_size++] = value; }
    T* data() { return m_data.get(); }
    T const* data() const { return m_data.get(); }
    T& operator[](std::size_t index) { return m_data.get()[index]; }
    T const& operator[](std::size_t index) const { return m_data.get()[index]; }

private:
    struct Release {
        std::size_t bytes = 0;
        void operator()(T* data) const { release_table_memory(data, bytes, alignof(T)); }
    };

    std::size_t m_size = 0;
    std::unique_ptr<T, Release> m_data;
};

/** An allocator for standard containers that grow large (lists of millions of labels): their
    memory comes from allocate_table_memory. */
template<typename T>
struct TableAllocator {
    using value_type = T;

    TableAllocator() = default;
    template<typename U>
    TableAllocator(TableAllocator<U> const&) noexcept
    {
    }

    T* allocate(std::size_t count) { return static_cast<T*>(allocate_table_memory(count * sizeof(T), alignof(T))); }
    void deallocate(T* memory, std::size_t count) noexcept { release_table_memory(memory, count * sizeof(T), alignof(T)); }

    template<typename U>
    bool operator==(TableAllocator<U> const&) const noexcept
    {
        return true;
    }
};

}
