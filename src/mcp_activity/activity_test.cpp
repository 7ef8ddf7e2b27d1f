/*
 * Tests for the activity list operations: session eviction once 20 are listed, short ids cut by
 * code points, the order sessions take in the status, when label changes are reported, and the
 * 50-record cap on recent calls. Each test builds a fresh McpActivity and checks either its fields
 * or the JSON it produces.
 */
#include "mcp_activity/activity.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

using json = Json;

TEST(McpActivitySessions, TheTwentyFirstEvictsTheEarliestAddedEvenIfRecentlyActive)
{
    McpActivity activity;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(touch_session(activity, "s" + std::to_string(i), i), SessionSeen::New);
    // Touching s0 again only refreshes it; the next addition still evicts s0, because eviction
    // goes by order of addition and not by last activity.
    EXPECT_EQ(touch_session(activity, "s0", 100), SessionSeen::Known);
    EXPECT_EQ(touch_session(activity, "s20", 101), SessionSeen::New);
    ASSERT_EQ(activity.sessions.size(), 20u);
    EXPECT_EQ(activity.sessions.front().full_id, "s1");
    EXPECT_EQ(activity.sessions.back().full_id, "s20");
}

TEST(McpActivitySessions, ShortIdsAreTheFirstEightCharacters)
{
    struct Case {
        std::string full;
        std::string shown;
    };
    // The third case is ten characters of three bytes each, so a cut at eight bytes would split a
    // character; the expected id keeps eight whole characters.
    for (auto const& c : {
             Case { "abcde", "abcde" },
             Case { "123e4567-e89b-12d3-a456-426614174000", "123e4567" },
             Case { "ああああああああああ", "ああああああああ" },
         }) {
        McpActivity activity;
        touch_session(activity, c.full, 0);
        EXPECT_EQ(activity.sessions[0].id, c.shown) << c.full;
    }
}

TEST(McpActivitySessions, StatusListsNewestFirstAndKeepsTiesInListOrder)
{
    McpActivity activity;
    touch_session(activity, "a", 5);
    touch_session(activity, "b", 9);
    // Sessions a and c tie at 5, so the listing must keep a before c as they were added, while b
    // sorts first with 9.
    touch_session(activity, "c", 5);
    set_session_client(activity, "b", "claude-code 1.0");
    auto listed = sessions_json(activity);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], (json { { "id", "b" }, { "client", "claude-code 1.0" }, { "connectedAtMs", 9 }, { "lastSeenMs", 9 } }));
    EXPECT_EQ(listed[1]["id"], "a");
    EXPECT_EQ(listed[2]["id"], "c");
    EXPECT_TRUE(listed[1]["client"].is_null());
}

TEST(McpActivitySessions, LabelChangesAreReportedOnlyWhenTheyChangeSomething)
{
    McpActivity activity;
    touch_session(activity, "a", 0);
    EXPECT_TRUE(set_session_client(activity, "a", "x 1"));
    EXPECT_FALSE(set_session_client(activity, "a", "x 1"));
    EXPECT_TRUE(set_session_client(activity, "a", "x 2"));
    EXPECT_FALSE(set_session_client(activity, "unknown", "x 1"));
    EXPECT_EQ(session_client(activity, "a"), "x 2");
    remove_session(activity, "a");
    EXPECT_TRUE(activity.sessions.empty());
}

TEST(McpActivityCalls, SixtyCallsKeepTheNewestFiftyAndDroppedOnesStayDropped)
{
    McpActivity activity;
    std::vector<std::uint64_t> numbers;
    for (int i = 0; i < 60; ++i)
        numbers.push_back(push_recent_call(activity, "tool" + std::to_string(i), std::nullopt, i, CallOutcome::Running));
    // Numbering starts at 1, and sixty pushes end at 60; the first ten records, tool0 to tool9,
    // are pushed out of the back.
    EXPECT_EQ(numbers.front(), 1u);
    EXPECT_EQ(numbers.back(), 60u);
    ASSERT_EQ(activity.recent.size(), 50u);
    EXPECT_EQ(activity.recent.front().tool, "tool59");
    EXPECT_EQ(activity.recent.back().tool, "tool10");

    auto before = recent_json(activity);
    // numbers[3] belongs to tool3, which was already dropped, so setting its outcome must leave
    // the listing exactly as it was.
    set_call_outcome(activity, numbers[3], CallOutcome::Ok);
    EXPECT_EQ(recent_json(activity), before);

    set_call_outcome(activity, numbers[59], CallOutcome::Error);
    EXPECT_EQ(recent_json(activity)[0], (json { { "atMs", 59 }, { "tool", "tool59" }, { "client", nullptr }, { "outcome", "error" } }));
}

}
}
