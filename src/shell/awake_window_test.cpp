#include "shell/awake_window.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

TEST(AwakeWindow, SpinsUntilTheLatestEndAndStartsAgainOnTheNextAsk)
{
    AwakeWindow window;
    EXPECT_TRUE(window.ask(100));
    // Asks while it spins move the end out but start nothing more; an earlier end changes nothing.
    EXPECT_FALSE(window.ask(150));
    EXPECT_FALSE(window.ask(120));
    EXPECT_TRUE(window.turn(99));
    EXPECT_TRUE(window.turn(149));
    EXPECT_FALSE(window.turn(150));
    EXPECT_FALSE(window.turn(151));
    // Once it has stopped, the next ask starts it again.
    EXPECT_TRUE(window.ask(300));
    EXPECT_TRUE(window.turn(200));
    EXPECT_FALSE(window.turn(300));
    // An ask for a time already past still starts a spin, which ends on its first turn.
    EXPECT_TRUE(window.ask(250));
    EXPECT_FALSE(window.turn(301));
}

}
}
