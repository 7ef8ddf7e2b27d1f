/*
 * Checks long_text_part_ends on ASCII, three-byte and four-byte characters, then the LongTexts
 * bookkeeping. Uploads must join in index order, be taken once and be dropped on success or
 * refusal. Answers are taken part by part in any order, each part once, and are forgotten
 * afterwards. pending() after each scenario confirms nothing stays stored.
 */
#include "shell/long_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vd {
namespace {

// Requires each end to move forward, so an empty part fails the test as well as a wrong join.
std::string join_parts(std::string const& text, std::vector<std::size_t> const& ends)
{
    std::string joined;
    std::size_t at = 0;
    for (auto end : ends) {
        EXPECT_GT(end, at);
        joined += text.substr(at, end - at);
        at = end;
    }
    return joined;
}

TEST(LongText, PartsNeverSplitACharacter)
{
    struct Case {
        std::string text;
        std::size_t max_bytes;
        std::size_t parts;
    };
    std::string const kana = "あいうえお"; // 3 bytes each
    std::string const beyond = "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"; // two 4-byte characters
    // Example: "ab" plus two four-byte characters with max 4: byte 4 continues the first
    // character, so the ends are 2, 6 and 10.
    for (auto const& c : std::vector<Case> {
             { "", 4, 0 },
             { "abcdefgh", 4, 2 },
             { "abcdefghi", 4, 3 },
             { kana, 4, 5 },
             { kana, 7, 3 },
             { "a" + kana, 5, 5 },
             { "a" + kana, 6, 3 },
             { beyond, 5, 2 },
             { beyond, 4, 2 },
             { "ab" + beyond, 4, 3 },
         }) {
        auto const ends = long_text_part_ends(c.text, c.max_bytes);
        EXPECT_EQ(ends.size(), c.parts) << c.text << " / " << c.max_bytes;
        EXPECT_EQ(join_parts(c.text, ends), c.text);
        for (auto end : ends) {
            if (end < c.text.size())
                EXPECT_NE(static_cast<unsigned char>(c.text[end]) & 0xC0, 0x80) << c.text << " cut inside a character at " << end;
            }
    }
}

TEST(LongText, UploadJoinsPartsInIndexOrderOnce)
{
    LongTexts texts;
    texts.add_part(7, 2, "ghi");
    texts.add_part(7, 0, "abc");
    texts.add_part(8, 0, "other");
    texts.add_part(7, 1, "def");
    EXPECT_EQ(texts.take_upload(7, 3), "abcdefghi");
    EXPECT_EQ(texts.take_upload(7, 3), std::nullopt) << "an upload is taken once";
    EXPECT_EQ(texts.take_upload(8, 1), "other");
    EXPECT_EQ(texts.pending(), 0u);
}

TEST(LongText, UploadWithAPartMissingOrExtraIsRefusedAndDropped)
{
    LongTexts texts;
    texts.add_part(1, 0, "a");
    // A gap (parts 0 and 2 against count 3), extra parts (two against count 1) and an unknown
    // upload all give nullopt and leave nothing pending.
    texts.add_part(1, 2, "c");
    EXPECT_EQ(texts.take_upload(1, 3), std::nullopt);
    EXPECT_EQ(texts.pending(), 0u);
    texts.add_part(2, 0, "a");
    texts.add_part(2, 1, "b");
    EXPECT_EQ(texts.take_upload(2, 1), std::nullopt) << "more parts than the page said it sent";
    EXPECT_EQ(texts.take_upload(3, 2), std::nullopt) << "an upload never sent";
    EXPECT_EQ(texts.pending(), 0u);
}

TEST(LongText, AnswerIsTakenPartByPartThenDropped)
{
    LongTexts texts;
    std::string const text = "文書の" + std::string(10, 'x') + "テキスト";
    // With 8-byte parts, the 3-byte characters force cuts before the limit, giving more than two
    // parts.
    auto [id, count] = texts.keep_answer(text, 8);
    auto [other, other_count] = texts.keep_answer("second", 8);
    ASSERT_GT(count, 2u);
    std::vector<std::string> parts(count);
    // Taken in any order, as concurrent requests may arrive.
    for (std::size_t i = count; i-- > 0;) {
        auto part = texts.take_answer_part(id, static_cast<std::int64_t>(i));
        ASSERT_TRUE(part);
        parts[i] = *part;
        // taken[i] is set by the first call, so an immediate repeat is refused.
        EXPECT_EQ(texts.take_answer_part(id, static_cast<std::int64_t>(i)), std::nullopt) << "a part is taken once";
    }
    std::string joined;
    for (auto const& part : parts)
        joined += part;
    EXPECT_EQ(joined, text);
    EXPECT_EQ(texts.take_answer_part(id, 0), std::nullopt) << "dropped after its last part";
    EXPECT_EQ(texts.take_answer_part(other, static_cast<std::int64_t>(other_count)), std::nullopt);
    EXPECT_EQ(texts.take_answer_part(other, -1), std::nullopt);
    // Only the second answer is still held; clear drops it, and numbering continues from
    // m_next_answer rather than restarting.
    EXPECT_EQ(texts.pending(), 1u);
    texts.clear();
    EXPECT_EQ(texts.take_answer_part(other, 0), std::nullopt);
    EXPECT_NE(texts.keep_answer("later", 8).first, id) << "numbers are not reused";
}

}
}
