/*
 * Tests the document-name rules table by table and by property: which file names the check accepts
 * and how it quotes refused ones, which texts are forbidden, what forbidden characters become,
 * what stem each tricky name gives, how candidates are numbered and cut, and how the unique name
 * walks a real folder. Two property tests build tens of thousands of names from small pieces; one
 * requires every stem to give accepted names for any candidate number, the other requires names
 * whose plain seven-step stem already worked to keep it, with part_stem as that plain rule.
 */
#include "storage/document_names.h"

#include "common/long_input_test_support.h"
#include "common/quoted_input.h"
#include "lib/folders_test_support.h"
#include "storage/unicode_text.h"

#include <fstream>

#include <gtest/gtest.h>

namespace vd {
namespace {

namespace fs = std::filesystem;

// Concatenates `piece` `times` times; zero gives an empty string.
std::string repeat(std::string const& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Counts code points the way the lossy decoder sees them, ill-formed bytes included.
std::size_t code_points(std::string const& text) { return storage::decode_utf8_lossy(text).size(); }

// --- check_document_file_name -------------------------------------------------------------

struct CheckCase {
    std::string name;
    bool accepted;
};

// Prints the name in brackets so a failing table row shows its leading and trailing blanks.
void PrintTo(CheckCase const& c, std::ostream* out) { *out << "[" << c.name << "]"; }

class StorageNameCheck : public ::testing::TestWithParam<CheckCase> { };

TEST_P(StorageNameCheck, AcceptsOnlyStoredDocumentNames)
{
    auto const& c = GetParam();
    auto result = check_document_file_name(c.name);
    // A refused name must also carry the exact message with the name quoted, whichever rule
    // refused it.
    EXPECT_EQ(result.ok(), c.accepted) << "name: " << c.name;
    if (!result.ok()) {
        EXPECT_EQ(result.error(), "不正なファイル名です: " + quoted_input(c.name));
    }
}

TEST(StorageNameCheckEcho, ALongNameIsQuotedCut)
{
    using test_support::long_input;
    using test_support::quoted_long_input;
    struct Case {
        std::string name;
        std::string quoted;
    };
    // Each name is refused for its length and at times another rule too, and the echo must match
    // the cut quoting built from the same prefix and piece.
    Case const cases[] = {
        { long_input("", "名", 10'000) + ".vdraw.json", quoted_long_input("", "名") },
        { long_input("x", "x", 1 << 20), quoted_long_input("x", "x") },
        { long_input("/", "あ", 300), quoted_long_input("/", "あ") },
    };
    for (auto const& c : cases) {
        auto result = check_document_file_name(c.name);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "不正なファイル名です: " + c.quoted);
    }
}

// Accepted rows show what the check allows: a number, inner dots, COM0 and COM10, a blank before
// the ending and exactly 189 stem bytes, while 190 makes 201 bytes and is refused. The refused
// rows cover each rule: a leading dot, slash, backslash, NUL, "..", a wrong or differently cased
// ending, device names in any case or with a blank before the dot, forbidden characters, C1 and
// DEL controls, and a byte that is not UTF-8.
INSTANTIATE_TEST_SUITE_P(Table, StorageNameCheck,
    ::testing::Values(
        CheckCase { "x.vdraw.json", true },
        CheckCase { "メモ 2.vdraw.json", true },
        CheckCase { "a.b.vdraw.json", true },
        CheckCase { "COM0.vdraw.json", true },
        CheckCase { "COM10.vdraw.json", true },
        CheckCase { "con-document.vdraw.json", true },
        CheckCase { "a .vdraw.json", true },
        CheckCase { repeat("a", 189) + ".vdraw.json", true },
        CheckCase { repeat("a", 190) + ".vdraw.json", false },
        CheckCase { "", false },
        CheckCase { ".vdraw.json", false },
        CheckCase { ".a.vdraw.json", false },
        CheckCase { "../x.vdraw.json", false },
        CheckCase { "a/x.vdraw.json", false },
        CheckCase { "a\\x.vdraw.json", false },
        CheckCase { std::string("a\0x.vdraw.json", 14), false },
        CheckCase { "a..vdraw.json", false },
        CheckCase { "a..b.vdraw.json", false },
        CheckCase { "x.json", false },
        CheckCase { "x.VDRAW.JSON", false },
        CheckCase { "x.vdraw.json.tmp", false },
        CheckCase { "x.vdraw.tmp", false },
        CheckCase { "nul.vdraw.json", false },
        CheckCase { "NUL .vdraw.json", false },
        CheckCase { "Com1.vdraw.json", false },
        CheckCase { "lpt9.vdraw.json", false },
        CheckCase { "a:b.vdraw.json", false },
        CheckCase { "a?b.vdraw.json", false },
        CheckCase { "a\tb.vdraw.json", false },
        CheckCase { "a\u0085b.vdraw.json", false },
        CheckCase { "a\x7f" "b.vdraw.json", false },
        CheckCase { "\xff.vdraw.json", false }));

// --- is_forbidden_file_name ---------------------------------------------------------------

struct ForbiddenCase {
    std::string text;
    bool forbidden;
};

void PrintTo(ForbiddenCase const& c, std::ostream* out) { *out << "[" << c.text << "]"; }

class StorageForbiddenName : public ::testing::TestWithParam<ForbiddenCase> { };

TEST_P(StorageForbiddenName, RefusesControlsSpecialsAndDeviceNames)
{
    EXPECT_EQ(is_forbidden_file_name(GetParam().text), GetParam().forbidden) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, StorageForbiddenName,
    ::testing::Values(
        ForbiddenCase { "", false },
        ForbiddenCase { "plain", false },
        ForbiddenCase { "メモ", false },
        ForbiddenCase { "a\x1f", true },
        ForbiddenCase { "a\u009f", true },
        ForbiddenCase { "a\u00a0", false },
        ForbiddenCase { "<", true },
        ForbiddenCase { ">", true },
        ForbiddenCase { ":", true },
        ForbiddenCase { "/", true },
        ForbiddenCase { "\\", true },
        ForbiddenCase { "|", true },
        ForbiddenCase { "?", true },
        ForbiddenCase { "*", true },
        ForbiddenCase { "\"", true },
        ForbiddenCase { "CON", true },
        ForbiddenCase { "con", true },
        ForbiddenCase { "prn.txt", true },
        ForbiddenCase { "aux   ", true },
        ForbiddenCase { "Nul  .x.y", true },
        ForbiddenCase { " nul", false },
        ForbiddenCase { "COM1", true },
        ForbiddenCase { "lpt9.vdraw.json", true },
        ForbiddenCase { "COM0", false },
        ForbiddenCase { "LPT0", false },
        ForbiddenCase { "COM10", false },
        ForbiddenCase { "CONSOLE", false },
        ForbiddenCase { "con-document", false },
        ForbiddenCase { "CON\u3000", false }));

// --- replace_forbidden_chars --------------------------------------------------------------

TEST(StorageReplaceForbiddenChars, ReplacesEachForbiddenCharacterWithADash)
{
    EXPECT_EQ(replace_forbidden_chars("a/b\\c:d*e?f<g>h|i\"j"), "a-b-c-d-e-f-g-h-i-j");
    // Tab, newline, DEL and the C1 characters U+0080 and U+009F each become one dash, whatever
    // their UTF-8 length.
    EXPECT_EQ(replace_forbidden_chars("\t\n\x7f\u0080\u009f"), "-----");
    // No-break space, blank and dot are not forbidden, so this text comes back unchanged.
    EXPECT_EQ(replace_forbidden_chars("メモ\u00a0 .x"), "メモ\u00a0 .x");
}

// --- document_stem ------------------------------------------------------------------------

struct StemCase {
    char const* label;
    std::string name;
    std::string stem;
};

void PrintTo(StemCase const& c, std::ostream* out) { *out << c.label; }

class StorageDocumentStem : public ::testing::TestWithParam<StemCase> { };

TEST_P(StorageDocumentStem, FollowsTheStemRuleAndTheNameCheck)
{
    EXPECT_EQ(document_stem(GetParam().name), GetParam().stem);
}

// The first group follows the plain rule: trimming happens before the cut, so 79 "a" then " b"
// keeps its trailing blank, and "CON" with 80 blanks and "x" is cut to CON plus 77 blanks, a
// device once trailing blanks are dropped, so "-document" goes at the end. The second group are
// names the plain rule would turn into refused file names; the caps give 189 / 3 = 63 CJK
// characters and 189 / 4 = 47 emoji.
INSTANTIATE_TEST_SUITE_P(Table, StorageDocumentStem,
    ::testing::Values(
        // The documented edge cases.
        StemCase { "hidden_with_blanks", "  .hidden  ", "hidden" },
        StemCase { "slash_and_colon", "a/b:c", "a-b-c" },
        StemCase { "empty", "", "無題" },
        StemCase { "blanks", "   ", "無題" },
        StemCase { "tab_is_replaced_before_trimming", " \t ", "-" },
        StemCase { "ideographic_space", "\u3000メモ\u3000", "メモ" },
        StemCase { "all_white_space", "\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000", "無題" },
        StemCase { "next_line_is_replaced_before_trimming", "\u0085a", "-a" },
        StemCase { "only_dots", "...", "無題" },
        StemCase { "device", "con", "con-document" },
        StemCase { "device_trailing_blank", "COM1 ", "COM1-document" },
        StemCase { "memo", "メモ", "メモ" },
        StemCase { "inner_blanks_kept", "a  b", "a  b" },
        StemCase { "zero_width_space_is_not_white_space", "\u200bx", "\u200bx" },
        StemCase { "control_in_the_middle", "a\tb", "a-b" },
        StemCase { "leading_dot_run", "..x.y", "x.y" },
        StemCase { "cut_to_80", repeat("a", 81), repeat("a", 80) },
        StemCase { "cut_leaves_trailing_blank", repeat("a", 79) + " b", repeat("a", 79) + " " },
        StemCase { "device_padded_by_blanks_before_the_cut", "CON" + repeat(" ", 80) + "x", "CON" + repeat(" ", 77) + "-document" },
        // Names the plain stem rule would turn into refused file names.
        StemCase { "trailing_dot", "a.", "a" },
        StemCase { "trailing_dot_and_blank", "a . ", "a" },
        StemCase { "trailing_dots_and_blanks", "a. . .", "a" },
        StemCase { "dot_run", "v1..2", "v1.2" },
        StemCase { "dots_between_blanks", ". . a", "a" },
        StemCase { "device_with_extension", "COM1.txt", "COM1-document.txt" },
        StemCase { "device_with_blank_before_dot", "nul .x", "nul -document.x" },
        StemCase { "device_with_trailing_dot", "CON.", "CON-document" },
        StemCase { "cut_ends_with_dot", repeat("a", 79) + ".b", repeat("a", 79) },
        StemCase { "cjk_80_capped_to_189_bytes", repeat("漢", 80), repeat("漢", 63) },
        StemCase { "cjk_63_kept", repeat("漢", 63), repeat("漢", 63) },
        StemCase { "emoji_capped_at_code_points", repeat("😀", 80), repeat("😀", 47) },
        StemCase { "slash_and_colon_names", "2024/01/02 12:30", "2024-01-02 12-30" }),
    [](auto const& info) { return std::string(info.param.label); });

TEST(StorageDocumentStemLength, ANameOfEightyOneOrMoreCharactersIsCutToEightyCharacters)
{
    for (std::string piece : { "a", "é", "メ" }) {
        for (std::size_t length : { 80u, 81u, 200u }) {
            std::string const stem = document_stem(repeat(piece, length));
            // The expected length is 80 characters or the byte cap over the piece's byte size,
            // whichever is smaller: "a" and "é" keep 80 (80 and 160 bytes fit 189) while "メ" keeps
            // 63; a shorter name keeps its length.
            std::size_t const expected = std::min<std::size_t>(80, max_document_stem_bytes / piece.size());
            EXPECT_EQ(code_points(stem), std::min(length, expected)) << piece << " x " << length;
        }
    }
}

// --- candidates ---------------------------------------------------------------------------

TEST(StorageCandidateName, NumbersFromTwoWithABlankAndCutsLongStemsJustEnough)
{
    EXPECT_EQ(document_file_name_candidate("メモ", 1), "メモ.vdraw.json");
    EXPECT_EQ(document_file_name_candidate("メモ", 2), "メモ 2.vdraw.json");
    EXPECT_EQ(document_file_name_candidate("メモ", 10), "メモ 10.vdraw.json");

    std::string const stem = repeat("漢", 63); // 189 bytes: fits only without a number
    EXPECT_EQ(document_file_name_candidate(stem, 1), stem + ".vdraw.json");
    // For n = 2 the budget is 187 bytes, so one three-byte character goes.
    EXPECT_EQ(document_file_name_candidate(stem, 2), repeat("漢", 62) + " 2.vdraw.json");
    // The largest uint64 has 20 digits, leaving 200 - 11 - 21 = 168 bytes for the stem, 56 of
    // these characters, yet the number stays whole.
    std::string const big = document_file_name_candidate(stem, 18446744073709551615ull);
    EXPECT_LE(big.size(), max_document_file_name_bytes);
    EXPECT_TRUE(big.ends_with(" 18446744073709551615.vdraw.json"));
}

// Every stem gives accepted file names, whatever the number.
TEST(StorageDocumentStemProperty, EveryProducedFileNamePassesTheCheck)
{
    // The pieces mix dots and blanks, every forbidden character, device names with dots and blanks
    // after them, multibyte text, ill-formed byte sequences and a NUL, which std::string(1, '\0')
    // keeps where a literal could not.
    std::vector<std::string> pieces = { "a", "A", ".", " ", "\u3000", "\t", "/", ":", "\\", "*", "?", "\"", "<", ">", "|",
        "con", "COM1", "lpt9", "nul", "aux.", "prn ", "-", "メ", "漢", "é", "😀", "\u00a0", "\u0085", "\x7f", "\xff",
        "\xe3\x81", "..", ". .", "vdraw", ".json", "0", std::string(1, '\0') };
    // Fixed names reuse the stem table's edge cases and add some near the byte limits, such as 188
    // "a" then a dot, or 62 CJK characters then two dots.
    std::vector<std::string> names = { "", ".", "..", "...", " . ", ". . .", "a.", "a..", "v1..2", "COM1.txt", "con",
        "CON.", "COM1 ", "nul .x", ".con", " con ", "a/b:c", "  .hidden  ", repeat("漢", 80), repeat("😀", 80),
        repeat("é", 100), repeat("a.", 50), repeat(". ", 50) + "x", "CON" + repeat(" ", 80) + "x",
        repeat("a", 188) + ".", repeat("漢", 62) + "..", repeat("a", 79) + ".b" };
    // Every pair and triple of pieces, plus the pieces repeated to pass the limits.
    for (auto const& a : pieces) {
        // Each piece alone and repeated 90 times to pass the 80-character cut, then every pair and
        // triple; with 37 pieces that is 50,653 triples.
        names.push_back(a);
        names.push_back(repeat(a, 90));
        for (auto const& b : pieces) {
            names.push_back(a + b);
            for (auto const& c : pieces)
                names.push_back(a + b + c);
        }
    }
    // A simple deterministic generator for longer mixes.
    std::uint32_t state = 12345;
    for (int i = 0; i < 3000; ++i) {
        std::string name;
        // Each name's length is taken from the state before its pieces are drawn, 0 to 119 pieces,
        // so some names pass both the character and the byte limits.
        int const length = static_cast<int>(state % 120);
        for (int k = 0; k < length; ++k) {
            // The fixed seed and steps give the same 3000 names on every run, so a failure
            // repeats.
            state = state * 1103515245u + 12345u;
            name += pieces[(state >> 8) % pieces.size()];
        }
        // One more step after each name so the next name's length does not come from the state
        // that chose the last piece.
        state = state * 1103515245u + 12345u;
        names.push_back(name);
    }

    for (auto const& name : names) {
        std::string const stem = document_stem(name);
        EXPECT_TRUE(storage::is_valid_utf8(stem)) << name;
        // Each stem must be non-empty whatever went in, the empty name included.
        EXPECT_FALSE(stem.empty());
        // A stem passes 80 characters only by the "-document" put in after the cut, hence the
        // bound of 89.
        EXPECT_LE(code_points(stem), max_document_stem_characters + std::string_view("-document").size());
        // Numbers of one, two, six and twenty digits; the largest uint64 forces the deepest cut.
        for (std::uint64_t n : { 1ull, 2ull, 9ull, 10ull, 123456ull, 18446744073709551615ull }) {
            std::string const file_name = document_file_name_candidate(stem, n);
            auto checked = check_document_file_name(file_name);
            EXPECT_TRUE(checked.ok()) << "name [" << name << "] n " << n << ": " << checked.error();
        }
    }
}

// The plain stem rule word for word (steps 1 to 7), without the name-check fixes.
std::string part_stem(std::string const& name)
{
    // Unlike document_stem this trims once, removes leading dots once, keeps trailing and repeated
    // dots and appends "-document" at the end rather than before the first dot.
    std::u32string text = storage::decode_utf8_lossy(replace_forbidden_chars(name));
    auto trim = [](std::u32string& t) {
        while (!t.empty() && storage::is_unicode_white_space(t.front()))
            t.erase(0, 1);
        while (!t.empty() && storage::is_unicode_white_space(t.back()))
            t.pop_back();
    };
    trim(text);
    while (!text.empty() && text.front() == U'.')
        text.erase(0, 1);
    trim(text);
    if (text.size() > 80)
        text.resize(80);
    std::string stem = storage::encode_utf8(text);
    // An empty stem is not forbidden, so it falls through to the "無題" case.
    if (is_forbidden_file_name(stem))
        return stem + "-document";
    if (stem.empty())
        return "無題";
    return stem;
}

// Names whose plain stem already gave an accepted file name keep that stem.
TEST(StorageDocumentStemProperty, NamesThatAlreadyWorkedKeepThePlainStem)
{
    // With 15 pieces the triples give 3375 names, plus each piece repeated 85 times to cross the
    // 80-character cut.
    std::vector<std::string> pieces = { "a", ".", " ", "\u3000", "\t", "/", ":", "con", "COM1", "メ", "漢", "😀", "é", ". ", "-" };
    std::vector<std::string> names = { "メモ", "a b", "report v1.2", "a .b", "con-x", "COM0", repeat("a", 79) + " b",
        repeat("漢", 63), repeat("é", 80), "x.vdraw", "CON" + repeat(" ", 80) + "x", "  .hidden  ", "con", "COM1 " };
    for (auto const& a : pieces) {
        names.push_back(repeat(a, 85));
        for (auto const& b : pieces) {
            for (auto const& c : pieces)
                names.push_back(a + b + c);
        }
    }
    std::size_t kept = 0;
    for (auto const& name : names) {
        std::string const expected = part_stem(name);
        // Only names whose plain stem plus the ending passes the check are compared; for the rest
        // document_stem may differ.
        if (!check_document_file_name(expected + std::string(document_extension)).ok())
            continue;
        ++kept;
        EXPECT_EQ(document_stem(name), expected) << "name [" << name << "]";
    }
    // More than half the names must reach the comparison, so the test cannot pass by skipping
    // nearly all of them.
    EXPECT_GT(kept, names.size() / 2);
}

// --- unique_document_file_name -----------------------------------------------------------

class StorageUniqueName : public ::testing::Test {
protected:
    // Creates a small file with the given name in the temporary folder; only that the entry exists
    // matters.
    void touch(std::string const& name) { std::ofstream(m_folder.path() / name) << "{}"; }
    test_support::TemporaryFolder m_folder;
};

TEST_F(StorageUniqueName, TakesTheFirstFreeCandidate)
{
    // In the empty folder the bare name comes first; after that 3 is taken but 2 is free, and once
    // 2 is taken too the walk passes 3 and lands on 4.
    EXPECT_EQ(unique_document_file_name(m_folder.path(), "メモ", std::nullopt), "メモ.vdraw.json");
    touch("メモ.vdraw.json");
    touch("メモ 3.vdraw.json");
    EXPECT_EQ(unique_document_file_name(m_folder.path(), "メモ", std::nullopt), "メモ 2.vdraw.json");
    touch("メモ 2.vdraw.json");
    EXPECT_EQ(unique_document_file_name(m_folder.path(), "メモ", std::nullopt), "メモ 4.vdraw.json");
}

TEST_F(StorageUniqueName, TakesTheCurrentNameAtOnce)
{
    touch("b.vdraw.json");
    touch("b 2.vdraw.json");
    // The current name is returned when its candidate comes up even though the file exists; in the
    // first call "b" is passed over as taken before "b 2" matches.
    EXPECT_EQ(unique_document_file_name(m_folder.path(), "b", std::string_view("b 2.vdraw.json")), "b 2.vdraw.json");
    EXPECT_EQ(unique_document_file_name(m_folder.path(), "b", std::string_view("b.vdraw.json")), "b.vdraw.json");
}

TEST_F(StorageUniqueName, DanglingLinksAndFoldersCountAsTaken)
{
    // The link points at nothing, so following it would find the name free; lstat sees the link
    // itself, and the folder is an entry as well.
    fs::create_symlink(m_folder.path() / "missing", m_folder.path() / "a.vdraw.json");
    fs::create_directory(m_folder.path() / "a 2.vdraw.json");
    EXPECT_EQ(unique_document_file_name(m_folder.path(), "a", std::nullopt), "a 3.vdraw.json");
}

TEST_F(StorageUniqueName, StartsFromTheGivenNumber)
{
    // Starting at 5 never looks at candidates 1 to 4, and the number comes back with the name.
    auto choice = unique_document_file_name_from(m_folder.path(), "a", std::nullopt, 5);
    EXPECT_EQ(choice.file_name, "a 5.vdraw.json");
    EXPECT_EQ(choice.number, 5u);
}

}
}
