/*
 * Checks that DecodeSlots with capacity two holds a third taker back until a slot is given back,
 * and that the given-back slot can be taken again.
 */
#include "images/decode_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vd {
namespace {

TEST(DecodeSlots, AThirdDecodeWaitsUntilOneOfTwoEnds)
{
    DecodeSlots slots(2);
    auto first = slots.take();
    auto second = slots.take();

    std::atomic<bool> asked { false }, entered { false };
    std::thread third([&] {
        asked = true;
        auto held = slots.take();
        entered = true;
    });
    while (!asked)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered) << "a third decode started while two ran";

    // Tickets 0 and 1 are held; after this, released is 1, so ticket 2 passes 2 < 1 + 2.
    first.give_back();
    third.join();
    EXPECT_TRUE(entered);
    // Its slot was given back: two fit again beside the one still held.
    auto again = slots.take();
}

}
}
