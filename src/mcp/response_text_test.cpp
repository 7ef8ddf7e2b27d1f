#include "mcp/response_text.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(ResponseText, WritesWhatTheJsonLibraryWrites)
{
    std::string every_control;
    for (int c = 0; c < 0x20; ++c)
        every_control.push_back(static_cast<char>(c));
    std::vector<std::pair<char const*, Json>> const cases {
        { "scalars", Json::array({ nullptr, true, false, 0, -12, 18446744073709551615ULL, 1.5, -0.25, 1e300, 0.1 }) },
        { "empty containers", Json { { "a", Json::object() }, { "b", Json::array() }, { "", "" } } },
        { "every control character", Json(every_control) },
        { "quotes, backslashes, DEL and slashes", Json("say \"hi\" \\ back\\\\slash \x7f /path/") },
        { "multi-byte text: two, three and four bytes, at the start and the end", Json("é長方形 1 — ✓ 😀 \u00e6\u07ff\u0800\uffff\U00010000\U0010ffff") },
        { "multi-byte text beside escapes", Json("\"テ\"\n字\\😀\x01") },
        { "bad bytes are replaced", Json(std::string("ok \xff\xfe then \xe3\x81 cut")) },
        { "keys that need escaping, in insertion order", Json { { "z\"\n", 1 }, { "a", Json { { "nested", Json::array({ "x\ty", Json { { "k", "v" } } }) } } } } },
        { "a tool result holding a JSON text", Json { { "jsonrpc", "2.0" }, { "id", 4 }, { "result", { { "content", Json::array({ { { "type", "text" }, { "text", "{\n  \"name\": \"文書\",\n  \"n\": [1, 2]\n}" } } }) } } } } },
    };
    for (auto const& [label, value] : cases)
        EXPECT_EQ(response_text(value), value.dump(-1, ' ', true, Json::error_handler_t::replace)) << label;
}

TEST(ResponseText, WritesAnAnswerOfTensOfMegabytesWhole)
{
    // A pretty-printed view: more escapes than an eighth of its length, text of two, three and
    // four bytes a sequence (a long text is escaped in slices, whose ends fall among them), and a
    // control character; whole, with a bad byte late, and with one early.
    std::string view;
    while (view.size() < (std::size_t { 12 } << 20))
        view += "{\n  \"id\": \"s1\",\n  \"name\": \"テキスト é 😀 1\"\n},\n\"\"\\\\";
    view += "\x01 end";
    std::vector<std::pair<char const*, std::string>> const cases {
        { "valid", view },
        { "a bad byte late", view + "\xff" },
        { "a bad byte early", "\xff" + view },
    };
    for (auto const& [label, text] : cases) {
        Json const answer { { "jsonrpc", "2.0" }, { "id", 7 }, { "result", { { "content", Json::array({ { { "type", "text" }, { "text", text } } }) } } } };
        // Compared whole, without printing megabytes on a failure.
        auto const expected = answer.dump(-1, ' ', true, Json::error_handler_t::replace);
        auto const written = response_text(answer);
        EXPECT_TRUE(written == expected) << label << ": " << written.size() << " bytes written, " << expected.size() << " expected";
    }
}

}
}
