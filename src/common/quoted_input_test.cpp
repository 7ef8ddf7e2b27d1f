/*
 * Checks that quoted_input keeps the first 200 characters, counting code points rather than bytes,
 * and marks a cut with "…". It covers ASCII, three- and four-byte UTF-8, and runs of stray
 * continuation bytes.
 */
#include "common/quoted_input.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

std::string repeat(std::string const& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(QuotedInput, KeepsTheFirst200CharactersAndMarksTheCut)
{
    struct Case {
        char const* label;
        std::string text;
        std::string quoted;
    };
    // For bytes that are not UTF-8, a character is one byte plus at most three continuation bytes.
    // So 200 characters of "\x80" cover 800 bytes, and "a" takes three "\xBF" followed by 199
    // characters of four bytes each.
    Case const cases[] = {
        { "empty", "", "" },
        { "short", "get_document", "get_document" },
        { "exactly 200", repeat("a", 200), repeat("a", 200) },
        { "201", repeat("a", 201), repeat("a", 200) + "…" },
        { "a megabyte", repeat("x", 1 << 20), repeat("x", 200) + "…" },
        // Characters, not bytes: 200 Japanese characters are 600 bytes and stay whole.
        { "200 Japanese", repeat("名", 200), repeat("名", 200) },
        { "Japanese cut", repeat("名", 201), repeat("名", 200) + "…" },
        { "four-byte characters", repeat("\xF0\x9F\x98\x80", 300), repeat("\xF0\x9F\x98\x80", 200) + "…" },
        // Not UTF-8: a byte and at most three continuation bytes make one character.
        { "stray continuation bytes", repeat("\x80", 1 << 20), repeat("\x80", 800) + "…" },
        { "a lead byte and stray ones", "a" + repeat("\xBF", 1 << 20), "a" + repeat("\xBF", 3) + repeat("\xBF", 199 * 4) + "…" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(quoted_input(c.text), c.quoted) << c.label;
}

}
}
