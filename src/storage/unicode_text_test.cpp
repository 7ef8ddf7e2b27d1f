/*
 * Checks is_valid_utf8 against two kinds of input. The first is well-formed text mixing ASCII runs
 * with multibyte characters. The second is each ill-formed sample placed after 0 to 17 ASCII
 * bytes, both alone and followed by more ASCII, so the bad bytes land at every offset around the
 * eight-byte ASCII steps.
 */
#include "storage/unicode_text.h"

#include <gtest/gtest.h>

namespace vd::storage {
namespace {

struct Utf8Case {
    std::string text;
    bool valid;
};

// Ill-formed bytes placed on both sides of the eight-byte ASCII steps, and sequences cut at the end.
TEST(UnicodeText, IsValidUtf8FindsEveryIllFormedByteWhereverItSits)
{
    std::string const ascii(17, 'a');
    std::vector<Utf8Case> cases { { "", true }, { ascii, true }, { ascii + "文書" + ascii, true },
        { "文書" + ascii + "\xF0\x9F\x98\x80", true } };
    for (std::string bad : { "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xE6\x96", "\xF4\x90\x80\x80", "\xFF" }) {
        // Offsets 7, 8, 9, 15, 16 and 17 put the bad bytes just before, on and just after each
        // chunk boundary of the 17-byte run.
        for (std::size_t before : { 0, 1, 7, 8, 9, 15, 16, 17 }) {
            cases.push_back({ ascii.substr(0, before) + bad, false });
            cases.push_back({ ascii.substr(0, before) + bad + ascii, false });
        }
    }
    for (auto const& c : cases)
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

}
}
