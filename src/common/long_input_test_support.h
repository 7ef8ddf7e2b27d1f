#pragma once

// Test helpers for error texts that quote what they were given: a long input, and the part of it
// such a text may quote. Only test files include this.

#include <cstddef>
#include <string>
#include <string_view>

namespace vd::test_support {

/** `piece` written `times` times. */
inline std::string repeat(std::string_view piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

/**
 * `head` followed by `piece` (one character) up to `characters` characters in all: a long input
 * whose start a test names. `head` is ASCII.
 */
inline std::string long_input(std::string_view head, std::string_view piece, std::size_t characters)
{
    return std::string(head) + repeat(piece, characters - head.size());
}

/** What a text may quote of `long_input(head, piece, n)` for n over 200: its first 200 characters and "…". */
inline std::string quoted_long_input(std::string_view head, std::string_view piece)
{
    return long_input(head, piece, 200) + "…";
}

/** How many characters (code points) UTF-8 `text` holds. */
inline std::size_t character_count(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

/** `text` with every "{}" replaced by `value`. */
inline std::string filled(std::string_view text, std::string_view value)
{
    std::string out;
    for (std::size_t at = 0;;) {
        auto const hole = text.find("{}", at);
        out += text.substr(at, hole == std::string_view::npos ? std::string_view::npos : hole - at);
        if (hole == std::string_view::npos)
            return out;
        out += value;
        at = hole + 2;
    }
}

}
