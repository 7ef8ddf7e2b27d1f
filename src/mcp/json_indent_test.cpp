/*
 * Checks indent_json against the Json library's two-space dump for many values, against a literal
 * expected text, and on malformed input, where it must run without a fatal failure.
 */
#include "mcp/json_indent.h"

#include "common/json.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(IndentJson, WritesWhatAnIndentOfTwoSpacesWrites)
{
    // The library's indented text has the layout of the page's engine: members on lines of their
    // own, ": " after keys, "{}" and "[]" when empty.
    std::vector<std::pair<char const*, Json>> const cases {
        { "scalars", Json::array({ nullptr, true, false, 0, -12, 1.5, -0.25, 1e300 }) },
        { "empty containers at every place", Json { { "a", Json::object() }, { "b", Json::array() }, { "c", Json::array({ Json::array(), Json::object(), Json::array({ Json::array() }) }) } } },
        { "structural characters inside strings", Json { { "{[,:]}", "a,b:c{d}[e]" }, { "q", "say \"hi\", {x}" }, { "", "" } } },
        { "strings ending in backslashes", Json::array({ "a\\", "\\\\", "b\\\"", "\\\"}" }) },
        { "control characters and multi-byte text", Json { { "name", "長方形 1\n\t😀" }, { "k\x01", "\x1f" } } },
        { "deep nesting", Json { { "a", { { "b", { { "c", Json::array({ { { "d", Json::array({ 1, Json { { "e", nullptr } } }) } } }) } } } } } } },
        { "a scalar alone", Json("text") },
        { "an empty object alone", Json::object() },
    };
    // Each value is dumped compact, and the indented result must equal dump(2) byte for byte.
    for (auto const& [label, value] : cases)
        EXPECT_EQ(indent_json(value.dump()), value.dump(2)) << label;
}

TEST(IndentJson, WritesTheLayoutOfTheEngine)
{
    // "children":[] stays "[]" and "a,b" keeps its comma, because it lies inside a string.
    EXPECT_EQ(indent_json(R"({"id":"s1","bounds":{"x":1,"y":-2.5},"children":[],"tags":["a,b",{}],"n":null})"),
        "{\n  \"id\": \"s1\",\n  \"bounds\": {\n    \"x\": 1,\n    \"y\": -2.5\n  },\n  \"children\": [],\n  \"tags\": [\n    \"a,b\",\n    {}\n  ],\n  \"n\": null\n}");
}

TEST(IndentJson, RewritesOtherTextWithoutFailing)
{
    // Not what the page sends, but never read past the text's end nor below the first level.
    std::vector<std::pair<char const*, std::string>> const cases {
        { "an unterminated string", "{\"a\":\"b" },
        { "a string ending in a backslash", "[\"\\" },
        { "closings without openings", "]]}}" },
        { "an opening at the end", "[1,{" },
        { "empty", "" },
    };
    for (auto const& [label, text] : cases)
        EXPECT_NO_FATAL_FAILURE((void)indent_json(text)) << label;
    // Trace of "]]": the depth stays at zero, so each "]" is preceded by a newline with no indent.
    EXPECT_EQ(indent_json("]]"), "\n]\n]");
    // Trace: "{" raises the depth to 1 and writes a newline and two spaces, ":" becomes ": ", and
    // the unterminated "\"b" is copied to the end with no closing line added.
    EXPECT_EQ(indent_json("{\"a\":\"b"), "{\n  \"a\": \"b");
}

}
}
