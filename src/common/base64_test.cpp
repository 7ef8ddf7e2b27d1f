/*
 * Checks that encoding then decoding gives back every tail length and every byte value. It also
 * checks that each kind of non-canonical text fails with the decoder's exact message.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

// The "ok " or "err " prefix lets a single string comparison check both the outcome and its
// contents.
std::string decoded(std::string_view text)
{
    auto bytes = base64_decode(text);
    if (!bytes)
        return "err " + bytes.error();
    return "ok " + std::string(bytes->begin(), bytes->end());
}

TEST(Base64, RoundTripsEveryRemainder)
{
    // Lengths 0 to 6 cover each remainder of three (0, 1 and 2) twice.
    for (std::string text : { "", "f", "fo", "foo", "foob", "fooba", "foobar" }) {
        auto encoded = base64_encode(text);
        EXPECT_EQ(decoded(encoded), "ok " + text) << encoded;
    }
    EXPECT_EQ(base64_encode(std::string_view("foobar")), "Zm9vYmFy");
    EXPECT_EQ(base64_encode(std::string_view("fo")), "Zm8=");
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    EXPECT_EQ(decoded(base64_encode(all)), "ok " + all);
}

TEST(Base64, RefusesNonCanonicalTextWithTheDecodersDescription)
{
    struct Case {
        char const* text;
        char const* expected;
    };
    // Each case holds one fault. Offending bytes appear in decimal: 61 is '=', 45 is '-' and 32 is
    // a space.
    Case const cases[] = {
        { "Zm8", "err Invalid padding" },
        { "Zm8==", "err Invalid padding" },
        { "Zg=", "err Invalid padding" },
        { "Zm9v=", "err Invalid symbol 61, offset 4." },
        { "Z===", "err Invalid input length: 4" },
        { "Zm-v", "err Invalid symbol 45, offset 2." },
        { "Zm9v Zm9v", "err Invalid symbol 32, offset 4." },
        { "Zm=v", "err Invalid symbol 61, offset 2." },
        { "Zh==", "err Invalid last symbol 104, offset 1." },
        { "Zm9=", "err Invalid last symbol 57, offset 2." },
    };
    for (auto const& c : cases)
        EXPECT_EQ(decoded(c.text), c.expected) << c.text;
}

}
}
