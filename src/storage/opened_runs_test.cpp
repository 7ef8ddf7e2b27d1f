/*
 * Tests opened_runs and run_check against the values the page itself gives. document_of and
 * node_text build texts in the page's two-space layout. The cut test runs three node lists through
 * opened_runs and checks each run's first id, count, check and exact text, rebuilt by joining the
 * source node texts with ",\n". The last test gives texts laid out otherwise and expects no runs.
 */
#include "storage/opened_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vd;

namespace {

// A document text laid out as the page writes it, with these node texts in its record.
std::string document_of(std::vector<std::string> const& nodes)
{
    // The "version" member puts the "nodes" record mid-text, after a newline, where opened_runs
    // looks for it.
    std::string text = "{\n  \"version\": 1,\n  \"nodes\": {\n";
    for (std::size_t i = 0; i < nodes.size(); ++i)
        text += (i > 0 ? ",\n" : "") + nodes[i];
    // The "name" member after the record's closing "\n  }" checks that text past the record stays
    // out of the last run.
    return text + "\n  },\n  \"name\": \"図\"\n}";
}

std::string node_text(std::string const& id, std::string const& name)
{
    return "    \"" + id + "\": {\n      \"type\": \"rect\",\n      \"name\": \"" + name + "\",\n      \"points\": [\n        1,\n        2\n      ]\n    }";
}

struct Expected {
    std::string first_id;
    std::size_t count;
};

}

// The page checks its own texts the same way; its tests hold the same values.
TEST(OpenedRuns, ChecksAsThePageDoes)
{
    EXPECT_EQ(run_check("a,\nb"), "9c6f6b68325c2275");
    // With no units, both hashes keep their seeds, so the check is just those two seeds in hex.
    EXPECT_EQ(run_check(""), "811c9dc59e3779b9");
    EXPECT_EQ(run_check("    \"長方形\": {\"n\": \"😀\"}"), "5d0bf561ef2e9957");
}

TEST(OpenedRuns, CutsWhereThePageCuts)
{
    struct Case {
        char const* what;
        std::vector<std::string> nodes;
        std::vector<Expected> runs;
    };
    std::vector<std::string> plain, long_name, wide;
    // The page's hash ends a run after s97, s169, s187 and s220, and after 長方形31😀 and 長方形38😀.
    for (int i = 0; i < 300; ++i)
        plain.push_back(node_text("s" + std::to_string(i), "長方形 " + std::to_string(i) + " 😀"));
    long_name = plain;
    // This 70,000-character name alone passes RUN_MAX_TEXT (65,536 units), so a run ends after s10
    // without a hash cut: s0 to s10 is 11 nodes, then s11 to s97 is 87.
    long_name[10] = node_text("s10", std::string(70'000, 'x'));
    for (int i = 0; i < 40; ++i)
        wide.push_back(node_text("長方形" + std::to_string(i) + "😀", "n"));
    // The last run ends at the last node whatever its hash: 長方形39😀 stands alone, count 1.
    std::vector<Case> const cases = {
        { "ids' hashes", plain, { { "s0", 98 }, { "s98", 72 }, { "s170", 18 }, { "s188", 33 }, { "s221", 79 } } },
        { "a run's length", long_name, { { "s0", 11 }, { "s11", 87 }, { "s98", 72 }, { "s170", 18 }, { "s188", 33 }, { "s221", 79 } } },
        { "wide ids", wide, { { "長方形0😀", 32 }, { "長方形32😀", 7 }, { "長方形39😀", 1 } } },
    };
    for (auto const& c : cases) {
        auto const text = document_of(c.nodes);
        auto const runs = opened_runs(text);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
        std::size_t from = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].first_id, c.runs[i].first_id) << c.what;
            EXPECT_EQ(runs[i].count, c.runs[i].count) << c.what;
            std::string joined;
            // `from` counts the nodes earlier runs covered.
            for (std::size_t k = from; k < from + runs[i].count; ++k)
                joined += (k > from ? ",\n" : "") + c.nodes[k];
            EXPECT_EQ(runs[i].text, joined) << c.what << " run " << i;
            EXPECT_EQ(runs[i].check, run_check(joined)) << c.what;
            from += runs[i].count;
        }
    }
}

TEST(OpenedRuns, NoneForATextLaidOutOtherwise)
{
    // These fail in turn on compact layout, an empty record with no "{\n" opening, an escaped id,
    // and a record with no closing line.
    std::vector<std::string> const texts = {
        R"({"version":1,"nodes":{"a":{"type":"rect"}}})",
        "{\n  \"nodes\": {}\n}",
        // An id JSON escapes reads otherwise than it is written.
        document_of({ node_text("a", "x"), node_text("b\\u0041", "y") }),
        "{\n  \"nodes\": {\n    \"a\": 1",
    };
    for (auto const& text : texts)
        EXPECT_TRUE(opened_runs(text).empty()) << text;
}
