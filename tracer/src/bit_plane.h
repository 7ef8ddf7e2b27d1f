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
