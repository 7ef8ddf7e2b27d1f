/*
 * Checks that copy_texts gives byte-identical copies in the original order. It covers the empty
 * list, a small list, a list past the threshold, and many texts each below the threshold but large
 * together.
 */
#include "common/large_buffer.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(LargeBuffer, CopiesEveryTextAlikeOnOneThreadOrSeveral)
{
    // The 24 MiB source cycles through 61 characters, so a copy taken from a wrong offset differs
    // from the expected bytes.
    std::string const source = [] {
        std::string text;
        for (std::size_t i = 0; text.size() < 3 * LARGE_BUFFER_BYTES; ++i)
            text += static_cast<char>('A' + i % 61);
        return text;
    }();
    std::string_view const all(source);
    struct Case {
        char const* what;
        std::vector<std::string_view> texts;
    };
    for (auto const& c : std::vector<Case> {
             { "none", {} },
             { "small", { all.substr(0, 10), all.substr(5, 0), all.substr(3, 1) } },
             { "past the threads' threshold", { all.substr(0, LARGE_BUFFER_BYTES), all.substr(1), all.substr(7, 0), all.substr(11, 3) } },
             { "many, each short", [&] {
                  std::vector<std::string_view> texts;
                  for (std::size_t at = 0; at + (1 << 20) <= all.size(); at += 1 << 20)
                      texts.push_back(all.substr(at + texts.size(), (1 << 20) - 2 * texts.size()));
                  return texts;
              }() },
         }) {
        auto const copies = copy_texts(c.texts);
        ASSERT_EQ(copies.size(), c.texts.size()) << c.what;
        for (std::size_t i = 0; i < copies.size(); ++i)
            EXPECT_TRUE(copies[i] == c.texts[i]) << c.what << ", text " << i;
    }
}

}
}
