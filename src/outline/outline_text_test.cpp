/*
 * Tests for glyph outlining. They check glyph_rings against hand-made paths, then outline whole
 * documents with fixture fonts for letter order, error texts and rotation. They compare the
 * anchors with rings that an external Python reference script computes, and check the key order of
 * the written JSON. The fixture builds a 400 by 300 document with one text of size 100 at (10,
 * 150); reference_rings passes the script those same numbers so both sides place the glyph alike.
 */
#include "outline/outline_text.h"

#include "fonts/fixture_fonts_test_support.h"
#include "svg/parse_error.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vd {
namespace {

using nlohmann::ordered_json;

// Comparing dumped text checks key order and whether each handle is present, not just the values.
std::string rings_text(std::vector<Ring> const& rings) { return serialize_contours(rings).dump(); }

GlyphPath path_of(std::vector<GlyphStep> steps) { return GlyphPath { std::move(steps) }; }

using K = GlyphStep::Kind;

TEST(OutlineRings, SegmentsBecomeAnchorRings)
{
    struct Case {
        char const* what;
        std::vector<GlyphStep> steps;
        char const* expected;
    };
    // Steps list kind, x1, y1, x2, y2, x, y. In the closing-curve case, (10,0) gets out (10−10,
    // 5−0) = (0, 5), and the end (0,0) gets in (2, 5), which moves to the first anchor once the
    // duplicate end is dropped. In the rounding case, 0.0625 × 1000 = 62.5 rounds to 63 and −62.5
    // to −63.
    Case const cases[] = {
        { "lines close with a straight segment",
            { { K::MoveTo, 0, 0, 0, 0, 0, 0 }, { K::LineTo, 0, 0, 0, 0, 10, 0 }, { K::LineTo, 0, 0, 0, 0, 10, 10 }, { K::Close } },
            R"([[{"x":0.0,"y":0.0},{"x":10.0,"y":0.0},{"x":10.0,"y":10.0}]])" },
        { "a quadratic gives handles two thirds of the way to its control point",
            { { K::MoveTo, 0, 0, 0, 0, 0, 0 }, { K::QuadTo, 3, 3, 0, 0, 6, 0 }, { K::LineTo, 0, 0, 0, 0, 6, -5 }, { K::Close } },
            R"([[{"x":0.0,"y":0.0,"out":{"x":2.0,"y":2.0}},{"x":6.0,"y":0.0,"in":{"x":-2.0,"y":2.0}},{"x":6.0,"y":-5.0}]])" },
        { "a cubic gives its control points as offsets",
            { { K::MoveTo, 0, 0, 0, 0, 0, 0 }, { K::CurveTo, 1, 2, 4, 2, 5, 0 }, { K::LineTo, 0, 0, 0, 0, 5, -5 }, { K::Close } },
            R"([[{"x":0.0,"y":0.0,"out":{"x":1.0,"y":2.0}},{"x":5.0,"y":0.0,"in":{"x":-1.0,"y":2.0}},{"x":5.0,"y":-5.0}]])" },
        { "a handle that rounds to zero is left out",
            { { K::MoveTo, 0, 0, 0, 0, 0, 0 }, { K::CurveTo, 0.0004f, 0, 5, 0.0004f, 5, 0 }, { K::LineTo, 0, 0, 0, 0, 5, 5 }, { K::Close } },
            R"([[{"x":0.0,"y":0.0},{"x":5.0,"y":0.0},{"x":5.0,"y":5.0}]])" },
        { "a closing curve onto the start keeps its incoming handle on the first anchor",
            { { K::MoveTo, 0, 0, 0, 0, 0, 0 }, { K::LineTo, 0, 0, 0, 0, 10, 0 }, { K::CurveTo, 10, 5, 2, 5, 0, 0 }, { K::Close } },
            R"([[{"x":0.0,"y":0.0,"in":{"x":2.0,"y":5.0}},{"x":10.0,"y":0.0,"out":{"x":0.0,"y":5.0}}]])" },
        { "two coincident points are discarded",
            { { K::MoveTo, 0, 0, 0, 0, 1, 1 }, { K::LineTo, 0, 0, 0, 0, 1, 1 }, { K::Close } }, "[]" },
        { "two distinct points stay a ring of two",
            { { K::MoveTo, 0, 0, 0, 0, 0, 0 }, { K::LineTo, 0, 0, 0, 0, 3, 4 }, { K::Close } }, R"([[{"x":0.0,"y":0.0},{"x":3.0,"y":4.0}]])" },
        { "a move starts a new ring without a close; a lone point is dropped",
            { { K::MoveTo, 0, 0, 0, 0, 0, 0 }, { K::LineTo, 0, 0, 0, 0, 1, 0 }, { K::MoveTo, 0, 0, 0, 0, 5, 5 }, { K::MoveTo, 0, 0, 0, 0, 7, 7 },
                { K::LineTo, 0, 0, 0, 0, 8, 7 } },
            R"([[{"x":0.0,"y":0.0},{"x":1.0,"y":0.0}],[{"x":7.0,"y":7.0},{"x":8.0,"y":7.0}]])" },
        { "positions round to thousandths, halves away from zero",
            { { K::MoveTo, 0, 0, 0, 0, 0.0625f, -0.0625f }, { K::LineTo, 0, 0, 0, 0, 1.23449f, 2 }, { K::Close } },
            R"([[{"x":0.063,"y":-0.063},{"x":1.234,"y":2.0}]])" },
    };
    // The expected values equal the raw step coordinates, so the default transform must leave
    // points where they are.
    for (auto const& c : cases)
        EXPECT_EQ(rings_text(glyph_rings(path_of(c.steps), {})), c.expected) << c.what;
}

class OutlineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fonts = testing::fixture_fonts();
        // A failed assert in SetUp stops the test when no fixture face loaded.
        ASSERT_TRUE(m_fonts && !m_fonts->faces().empty());
    }
    Result<std::vector<OutlinedGlyph>> outline(std::string const& family, std::string const& text, std::string const& extra = "")
    {
        // Extra attributes go inside the text tag, so a transform given there applies to the whole
        // text.
        auto svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 400 300\" width=\"400\" height=\"300\"><text xml:space=\"preserve\" "
                   "font-family=\""
            + family + "\" font-weight=\"400\" font-size=\"100\" fill=\"#000000\"" + extra + "><tspan x=\"10\" y=\"150\">" + text
            + "</tspan></text></svg>";
        return outline_svg_text(svg, m_fonts);
    }
    std::shared_ptr<FontDatabase const> m_fonts;
};

TEST_F(OutlineFixture, GivesOneGlyphPerLetterInOrder)
{
    auto glyphs = outline("Vd Sans", "abc");
    ASSERT_TRUE(glyphs) << glyphs.error();
    ASSERT_EQ(glyphs->size(), 3u);
    EXPECT_EQ((*glyphs)[0].text, "a");
    EXPECT_EQ((*glyphs)[1].text, "b");
    EXPECT_EQ((*glyphs)[2].text, "c");
    // Later letters stand further right.
    EXPECT_LT((*glyphs)[0].contours[0][0].x, (*glyphs)[2].contours[0][0].x);

    auto o = outline("Vd Sans", "O");
    ASSERT_TRUE(o);
    // An O has an outer ring and an inner ring.
    EXPECT_EQ(o->front().contours.size(), 2u) << "outer and inner ring";
}

TEST_F(OutlineFixture, AnswersTheErrorTexts)
{
    struct Case {
        char const* family;
        char const* text;
        std::string expected;
    };
    // Spaces give no outlines and empty text gives no glyphs, so both end in the no-glyph error.
    Case const cases[] = {
        { "Vd Sans", "   ", kNoGlyphText },
        { "Vd Sans", "", kNoGlyphText },
        // Outlining has no fallback for a missing family.
        { "Vd Nowhere", "abc", kNoGlyphText },
    };
    for (auto const& c : cases) {
        auto glyphs = outline(c.family, c.text);
        // Success prints "ok", so a case that should fail but passes shows a readable mismatch.
        EXPECT_EQ(glyphs ? "ok" : glyphs.error(), c.expected) << c.family << " '" << c.text << "'";
    }
    // An unclosed element is a parse failure; the parser's error text must come through with its
    // not-XML opening intact.
    auto broken = outline_svg_text("<svg><text>", m_fonts);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with(svg::kNotXmlText)) << broken.error();
}

TEST_F(OutlineFixture, RotatedTextGivesRotatedOutlines)
{
    auto plain = outline("Vd Sans", "L");
    auto turned = outline("Vd Sans", "L", " transform=\"rotate(90 200 150)\"");
    ASSERT_TRUE(plain && turned);
    auto const& a = plain->front().contours.front();
    auto const& b = turned->front().contours.front();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Rotating by 90° about (200, 150): (x, y) -> (200 - (y - 150), 150 + (x - 200)).
        EXPECT_NEAR(b[i].x, 200 - (a[i].y - 150), 2e-3);
        EXPECT_NEAR(b[i].y, 150 + (a[i].x - 200), 2e-3);
    }
}

// The rings of one glyph as fontTools draws it, by the same rules, computed in Python.
ordered_json reference_rings(std::filesystem::path const& font, int index, std::string const& character)
{
    // The script is found next to this source file through __FILE__. The arguments after the font
    // are the face index, the character, then size 100 and position (10, 150), matching the
    // fixture.
    auto script = std::filesystem::path(__FILE__).parent_path() / "testdata" / "reference_outline.py";
    auto command = "/usr/bin/python3 '" + script.string() + "' '" + font.string() + "' " + std::to_string(index) + " '" + character
        + "' 100 10 150";
    std::string output;
    // If the pipe cannot open or the script prints nothing, output stays empty. Parsing with
    // exceptions off then gives a discarded value, which the caller's is_array check rejects.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // Reads until fread returns 0, at end of output or on error.
        while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return ordered_json::parse(output, nullptr, false);
}

// Rings compared as cycles: each starts at its smallest anchor, as the two readers may start a
// contour at different points.
std::vector<ordered_json> normalised(ordered_json const& rings)
{
    std::vector<ordered_json> out;
    for (auto const& ring : rings) {
        // The start is the anchor with the smallest (x, y) pair; on a tie the earlier anchor is
        // kept.
        std::size_t start = 0;
        for (std::size_t i = 1; i < ring.size(); ++i) {
            auto key = [&](std::size_t k) { return std::pair { ring[k]["x"].get<double>(), ring[k]["y"].get<double>() }; };
            if (key(i) < key(start))
                start = i;
        }
        ordered_json rotated = ordered_json::array();
        for (std::size_t i = 0; i < ring.size(); ++i)
            rotated.push_back(ring[(start + i) % ring.size()]);
        out.push_back(rotated);
    }
    // Sorting the rings by their dumped text makes the comparison independent of which ring each
    // side lists first.
    std::sort(out.begin(), out.end(), [](auto const& a, auto const& b) { return a.dump() < b.dump(); });
    return out;
}

void expect_near(ordered_json const& actual, ordered_json const& expected, std::string const& where)
{
    if (expected.is_number()) {
        // The extra 1e-9 lets a difference of exactly one thousandth, such as a half rounded the
        // other way, pass despite float error.
        EXPECT_NEAR(actual.get<double>(), expected.get<double>(), 1e-3 + 1e-9) << where;
        return;
    }
    ASSERT_EQ(actual.type(), expected.type()) << where << " " << actual.dump() << " vs " << expected.dump();
    // The size check also makes an object with extra keys fail, since the loop below checks only
    // expected keys.
    ASSERT_EQ(actual.size(), expected.size()) << where << " " << actual.dump() << " vs " << expected.dump();
    if (expected.is_object()) {
        for (auto const& [key, value] : expected.items()) {
            ASSERT_TRUE(actual.contains(key)) << where << "." << key << " " << actual.dump();
            expect_near(actual[key], value, where + "." + key);
        }
        return;
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
        expect_near(actual[i], expected[i], where + "[" + std::to_string(i) + "]");
}

TEST_F(OutlineFixture, AnchorsAgreeWithFontToolsOutlines)
{
    auto fonts = testing::fixture_fonts_dir() / "fonts";
    struct Case {
        char const* family;
        std::filesystem::path file;
        char const* character;
    };
    Case const cases[] = {
        { "Vd Sans", fonts / "sans" / "VdSans-Regular.ttf", "a" }, // TrueType: quadratics
        { "Vd Sans", fonts / "sans" / "VdSans-Regular.ttf", "O" },
        { "Vd Sans", fonts / "sans" / "VdSans-Regular.ttf", "g" },
        { "Vd Cff", fonts / "cff" / "VdCff.otf", "a" }, // CFF: cubics
        { "Vd Cff", fonts / "cff" / "VdCff.otf", "あ" },
    };
    for (auto const& c : cases) {
        auto glyphs = outline(c.family, c.character);
        ASSERT_TRUE(glyphs) << glyphs.error();
        ASSERT_EQ(glyphs->size(), 1u);
        auto expected = reference_rings(c.file, 0, c.character);
        ASSERT_TRUE(expected.is_array() && !expected.empty()) << c.character;
        // Both sides are normalised the same way before the recursive comparison.
        auto actual = normalised(serialize_contours(glyphs->front().contours));
        expect_near(ordered_json(actual), ordered_json(normalised(expected)), std::string(c.family) + " " + c.character);
    }
}

TEST(OutlineWire, AnchorsWriteTheirKeysInOrderAndOnlyPresentHandles)
{
    std::vector<OutlinedGlyph> glyphs { { "a", { { Anchor { 1, 2, Point { 0.5, 0 }, std::nullopt }, Anchor { 3, 4, std::nullopt, Point { 0, -1 } } } } } };
    // Keys come out as x, y, then in or out; the first anchor has only in and the second only out.
    EXPECT_EQ(outlined_glyphs_json(glyphs).dump(),
        R"([{"text":"a","contours":[[{"x":1.0,"y":2.0,"in":{"x":0.5,"y":0.0}},{"x":3.0,"y":4.0,"out":{"x":0.0,"y":-1.0}}]]}])");
}

}
}
