#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace vd::tracer {

/** A pixel rectangle, right and bottom exclusive; empty while left = right and top = bottom. */
struct BoundingBox {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    /** Whether the box holds no pixel yet. */
    bool empty() const { return left == right && top == bottom; }
    /** Number of columns. */
    std::int32_t width() const { return right - left; }
    /** Number of rows. */
    std::int32_t height() const { return bottom - top; }

    /** Grows the box to hold pixel (x, y). */
    void add_pixel(std::int32_t x, std::int32_t y)
    {
        if (empty()) {
            *this = { x, y, x + 1, y + 1 };
            return;
        }
        add_box({ x, y, x + 1, y + 1 });
    }

    /** Grows the box to hold another, non-empty box. */
    void add_box(BoundingBox const& other)
    {
        if (other.empty())
            return;
        if (empty()) {
            *this = other;
            return;
        }
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }

    friend bool operator==(BoundingBox const&, BoundingBox const&) = default;
};

/** One bit per pixel, row-major; bits outside the plane read as clear. */
class BitPlane {
public:
    BitPlane() = default;
    /** A plane of the given size with every bit clear. */
    BitPlane(std::uint32_t width, std::uint32_t height)
        : m_width(width)
        , m_height(height)
        , m_words((static_cast<std::uint64_t>(width) * height + 63) / 64, 0)
    {
    }

    /** Number of columns. */
    std::uint32_t width() const { return m_width; }
    /** Number of rows. */
    std::uint32_t height() const { return m_height; }

    /** Bit (x, y); clear outside the plane. */
    bool at(std::int64_t x, std::int64_t y) const
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return false;
        std::uint64_t index = static_cast<std::uint64_t>(y) * m_width + static_cast<std::uint64_t>(x);
        return (m_words[index >> 6] >> (index & 63)) & 1;
    }

    /** Sets or clears bit (x, y), which must lie inside the plane. */
    void set(std::int64_t x, std::int64_t y, bool value = true)
    {
        std::uint64_t index = static_cast<std::uint64_t>(y) * m_width + static_cast<std::uint64_t>(x);
        std::uint64_t mask = std::uint64_t { 1 } << (index & 63);
        if (value)
            m_words[index >> 6] |= mask;
        else
            m_words[index >> 6] &= ~mask;
    }

    /** Sets bits x_begin to x_end − 1 of row y, which must lie inside the plane. */
    void set_run(std::uint32_t y, std::uint32_t x_begin, std::uint32_t x_end)
    {
        std::uint64_t begin = static_cast<std::uint64_t>(y) * m_width + x_begin;
        std::uint64_t const end = static_cast<std::uint64_t>(y) * m_width + x_end;
        while (begin < end) {
            std::uint64_t const word_end = std::min(end, (begin | 63) + 1);
            std::uint64_t const bits = word_end - begin;
            std::uint64_t const mask = bits == 64 ? ~std::uint64_t { 0 } : ((std::uint64_t { 1 } << bits) - 1) << (begin & 63);
            m_words[begin >> 6] |= mask;
            begin = word_end;
        }
    }

    /** Sets the bits of row y from column x on where `bits` has a set bit (bit i for column
        x + i); its bits past the row's end must be clear. */
    void set_bits(std::uint32_t y, std::uint32_t x, std::uint64_t bits)
    {
        if (bits == 0)
            return;
        std::uint64_t const index = static_cast<std::uint64_t>(y) * m_width + x;
        auto const shift = static_cast<unsigned>(index & 63);
        m_words[index >> 6] |= bits << shift;
        if (shift != 0 && (bits >> (64 - shift)) != 0)
            m_words[(index >> 6) + 1] |= bits >> (64 - shift);
    }

    /** Calls visit(x_begin, x_end) for every run of set bits in row y, left to right; a run holds
        columns x_begin to x_end − 1. Whole words are skipped at a time. */
    template<typename Visit>
    void for_each_run(std::uint32_t y, Visit&& visit) const
    {
        std::uint64_t const row = static_cast<std::uint64_t>(y) * m_width;
        std::uint32_t x = 0;
        while (x < m_width) {
            x = next_bit(row, x, m_width, true);
            if (x == m_width)
                return;
            std::uint32_t const end = next_bit(row, x, m_width, false);
            visit(x, end);
            x = end;
        }
    }

    /** The plane with every bit inside it flipped. */
    BitPlane inverted() const
    {
        BitPlane result = *this;
        for (auto& word : result.m_words)
            word = ~word;
        result.clear_padding();
        return result;
    }

    /** Number of set bits. */
    std::uint64_t count() const
    {
        std::uint64_t total = 0;
        for (auto word : m_words)
            total += static_cast<std::uint64_t>(std::popcount(word));
        return total;
    }

private:
    // The first column from x on in the row starting at bit row whose bit is set (or clear); the
    // width when there is none.
    std::uint32_t next_bit(std::uint64_t row, std::uint32_t x, std::uint32_t width, bool set) const
    {
        while (x < width) {
            std::uint64_t const index = row + x;
            std::uint64_t word = m_words[index >> 6] >> (index & 63);
            if (!set)
                word = ~word;
            // Bits past the word's end shifted in as clear; past the row they belong to the next.
            std::uint32_t const available = 64 - static_cast<std::uint32_t>(index & 63);
            if (word != 0) {
                auto const found = static_cast<std::uint32_t>(std::countr_zero(word));
                if (found < available)
                    return std::min(width, x + found);
            }
            x = available > width - x ? width : x + available;
        }
        return width;
    }

    void clear_padding()
    {
        std::uint64_t bits = static_cast<std::uint64_t>(m_width) * m_height;
        if (bits % 64 != 0)
            m_words.back() &= (std::uint64_t { 1 } << (bits % 64)) - 1;
    }

    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::vector<std::uint64_t> m_words;
};

}
