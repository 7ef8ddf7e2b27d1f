/*
 * Tests the kept-text store and the JSON helpers: hashing against known digests, finding long
 * plain strings at every chunk offset, joining pieces from kept keys, eviction and release order,
 * ASCII escaping and cutting strings out of a text. `join_pieces` concatenates the parts
 * `find_pieces` returns, so a test can compare a whole rebuilt text.
 */
#include "storage/kept_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace vd {
namespace {

Result<std::string> join_pieces(KeptTexts& kept, Json const& pieces)
{
    auto found = find_pieces(kept, pieces);
    // An error passes through unchanged, so tests can compare its text.
    if (!found)
        return found.take_error();
    std::string joined;
    for (auto part : found->parts)
        joined += part;
    return joined;
}

TEST(KeptTexts, Sha256MatchesKnownDigests)
{
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(KeptTexts, FindsOnlyLongPlainStringValues)
{
    std::string const plain(20, 'A');
    // "c" ends in an escaped quote, "d" starts with an escaped backslash and "e" holds non-ASCII,
    // so only "a" and the value inside the list "f" are found.
    std::string const text = "{\"a\": \"" + plain + "\", \"b\": \"short\", \"c\": \"" + std::string(19, 'B') + "\\\"q\", \"d\": \"\\\\" + plain
        + "\", \"e\": \"写真" + plain + "\", \"f\": [\"" + plain + "x\"]}";
    auto const found = long_plain_strings(text, 20);
    ASSERT_EQ(found.size(), 2u) << "escapes and non-ASCII are not plain";
    EXPECT_EQ(found[0], plain);
    EXPECT_EQ(found[1], plain + "x");
    EXPECT_TRUE(long_plain_strings("{\"a\": \"" + plain, 20).empty()) << "an unclosed string is not a value";
}

// Runs of a string are passed eight bytes at a time: a byte that makes it not plain, or the
// escape of a quote, must count wherever it falls against those eight bytes.
TEST(KeptTexts, ABreakingByteCountsAtEveryOffset)
{
    struct Case {
        std::string inside;
        bool plain;
    };
    std::string const after(24, 'z');
    // Space and tilde sit at the edges of the plain range, and 0x1f and 0x7f sit just outside it.
    for (auto const& c : std::vector<Case> {
             { "\\\"", false }, { "\\\\", false }, { "\x1f", false }, { "\x7f", false }, { "\x01", false }, { "é", false }, { "写", false },
             { " ", true }, { "~", true }, { "=", true }, { "/+", true },
         }) {
        for (std::size_t offset = 0; offset < 20; ++offset) {
            // Each body is 23 bytes plus the inside, so moving `offset` from 0 to 19 slides the
            // inside across chunk boundaries.
            std::string const body = std::string(offset, 'A') + c.inside + std::string(23 - offset, 'B');
            std::string const text = "{\"a\": \"" + body + "\", \"b\": \"" + after + "\"}";
            auto const found = long_plain_strings(text, 20);
            // The string after shows that the scan reaches the true end of a spoiled body.
            std::vector<std::string_view> const expected = c.plain ? std::vector<std::string_view> { body, after } : std::vector<std::string_view> { after };
            EXPECT_EQ(found, expected) << "inside " << c.inside << " at " << offset;
        }
    }
}

TEST(KeptTexts, JoinsPiecesAndNamesEveryMissingKey)
{
    KeptTexts kept(1 << 20);
    auto const picture = kept.keep(std::string(100, 'P'));
    EXPECT_EQ(picture, sha256_hex(std::string(100, 'P')));
    std::string const read = "{\"data\": \"" + std::string(KEPT_TEXT_MIN, 'Q') + "\"}";
    kept.keep_each(long_plain_strings(read, KEPT_TEXT_MIN));
    auto const read_key = sha256_hex(std::string(KEPT_TEXT_MIN, 'Q'));

    auto joined = join_pieces(kept, Json::array({ "{\"p\": \"", { { "kept", picture } }, "\", \"q\": \"", { { "kept", read_key } }, "\"}" }));
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(*joined, "{\"p\": \"" + std::string(100, 'P') + "\", \"q\": \"" + std::string(KEPT_TEXT_MIN, 'Q') + "\"}");

    // The picture in between is found, and both missing keys are listed in order.
    auto missing = join_pieces(kept, Json::array({ "x", { { "kept", "k1" } }, { { "kept", picture } }, { { "kept", "k2" } } }));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::string(kept_text_missing_prefix) + "k1,k2");
    // The cases are not a list, a piece that is a number, and a `kept` key that is not a string.
    for (auto const& bad : { Json("text"), Json::array({ 1 }), Json::array({ { { "kept", 3 } } }) })
        EXPECT_FALSE(join_pieces(kept, bad)) << bad.dump();
}

TEST(KeptTexts, TheOldestUnusedTextsGoPastTheBudget)
{
    KeptTexts kept(250);
    auto const a = kept.keep(std::string(100, 'a'));
    auto const b = kept.keep(std::string(100, 'b'));
    ASSERT_TRUE(kept.find(a)) << "used again: now the newest";
    // a was used after b, so 300 bytes over 250 push out b.
    kept.keep(std::string(100, 'c'));
    EXPECT_TRUE(kept.find(a));
    EXPECT_FALSE(kept.find(b));
    EXPECT_EQ(kept.bytes(), 200u);
    // 600 bytes are over budget: a and c go and the huge text stays alone.
    auto const huge = kept.keep(std::string(400, 'h'));
    EXPECT_TRUE(kept.find(huge)) << "the newest stays even over the budget";
    EXPECT_EQ(kept.bytes(), 400u);
    kept.keep(std::string(400, 'h'));
    EXPECT_EQ(kept.bytes(), 400u) << "the same text is kept once";
}

TEST(KeptTexts, ReleasedTextsLeaveTheBudgetAndTheAgeOrder)
{
    KeptTexts kept(300);
    auto const a = kept.keep(std::string(100, 'a'));
    auto const b = kept.keep(std::string(100, 'b'));
    auto const c = kept.keep(std::string(100, 'c'));
    auto const held = kept.find(b);
    // The unknown key and the second b are skipped.
    kept.release({ b, "never kept", b });
    EXPECT_FALSE(kept.find(b));
    EXPECT_EQ(*held, std::string(100, 'b')) << "a write holding the text keeps it to its end";
    EXPECT_EQ(kept.bytes(), 200u);
    // With b gone, one more text fits; the next pushes out the oldest left.
    auto const d = kept.keep(std::string(100, 'd'));
    // The lookups run c, a, d, which leaves c the least recently used.
    EXPECT_TRUE(kept.find(c) && kept.find(a) && kept.find(d));
    kept.keep(std::string(100, 'e'));
    EXPECT_FALSE(kept.find(c)) << "c was looked up before a and d";
    EXPECT_TRUE(kept.find(a) && kept.find(d));
    EXPECT_EQ(kept.bytes(), 300u);
}

}
}

namespace vd {
namespace {

TEST(KeptTexts, AsciiJsonTextIsTheSameValueInAscii)
{
    struct Case {
        std::string text;
        std::string ascii;
    };
    for (auto const& c : std::vector<Case> {
             { R"({"a": "plain"})", R"({"a": "plain"})" },
             { "{\"名前\": \"写真 \\\"1\\\"\"}", R"({"\u540d\u524d": "\u5199\u771f \"1\""})" },
             { "[\"é😀\\\\u00e9\"]", R"(["\u00e9\ud83d\ude00\\u00e9"])" },
             { "[\"abcdefghijk写lmnopqrstuvwxyz0123456789\"]", R"(["abcdefghijk\u5199lmnopqrstuvwxyz0123456789"])" },
             { "\"éééé😀😀\"", R"("\u00e9\u00e9\u00e9\u00e9\ud83d\ude00\ud83d\ude00")" },
         }) {
        auto const ascii = ascii_json_text(c.text);
        EXPECT_EQ(ascii, c.ascii);
        // Parsing both shows the escaping keeps the same JSON value.
        EXPECT_EQ(nlohmann::json::parse(ascii), nlohmann::json::parse(c.text)) << c.text;
        EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
    }
}

}
}

namespace vd {
namespace {

TEST(KeptTexts, CutTextHoldsStandInsInAsciiAndTheStringsBeside)
{
    std::string const a(KEPT_TEXT_MIN, 'A');
    std::string const b(KEPT_TEXT_MIN + 1, 'b');
    // The third list value starts with an escape, so it is not cut and stays in the text as
    // written.
    std::string const text = "{\"名前\": \"写真\", \"data\": \"" + a + "\", \"list\": [\"" + b + "\", \"short\", \"\\\\" + a + "\"]}";
    auto const cut = cut_long_strings(text, long_plain_strings(text, KEPT_TEXT_MIN), "long_t");
    EXPECT_EQ(cut.tag, "long_t");
    ASSERT_EQ(cut.strings.size(), 2u) << "the escaped one stays in the text";
    EXPECT_EQ(cut.strings[0], a);
    EXPECT_EQ(cut.strings[1], b);
    EXPECT_EQ(cut.text, R"({"\u540d\u524d": "\u5199\u771f", "data": "\u0000long_t:0", "list": ["\u0000long_t:1", "short", "\\)" + a + "\"]}");
    auto value = nlohmann::json::parse(cut.text);
    // Putting the cut strings back at their markers must give the original value.
    value["data"] = std::string(cut.strings[0]);
    value["list"][0] = std::string(cut.strings[1]);
    EXPECT_EQ(value, nlohmann::json::parse(text));
}

TEST(KeptTexts, CutTextWithNothingLongIsTheTextInAscii)
{
    std::string const text = "{\"名前\": \"写真\", \"list\": [\"short\"]}";
    auto const cut = cut_long_strings(text, long_plain_strings(text, KEPT_TEXT_MIN), "long_t");
    EXPECT_TRUE(cut.strings.empty());
    EXPECT_EQ(cut.tag, "long_t");
    // With nothing cut, the text is only escaped, and the tag is still set.
    EXPECT_EQ(cut.text, ascii_json_text(text));
}

}
}
