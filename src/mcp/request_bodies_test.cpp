/*
 * Tests read_request_body with scripted readers: which bodies take a turn, that the turn is given
 * back once the body is destroyed, and that reading stops at the size cap.
 */
#include "mcp/request_bodies.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace vd {
namespace {

// A reader that hands over `pieces` and then answers `ends_well`, as httplib's content reader does.
auto pieces_reader(std::vector<std::string> const& pieces, bool ends_well)
{
    // The reader keeps `pieces` by reference, so the vector must outlive it; a false from the
    // receiver stops the reader at once, the way the body reader ends a too-large read.
    return [&pieces, ends_well](std::function<bool(char const*, std::size_t)> receive) {
        for (auto const& piece : pieces) {
            if (!receive(piece.data(), piece.size()))
                return false;
        }
        return ends_well;
    };
}

TEST(RequestBodies, ALargeBodyHoldsATurnUntilItIsDropped)
{
    std::string const small_part(small_request_body_bytes, 'a');
    struct Case {
        char const* label;
        std::vector<std::string> pieces;
        bool ends_well;
        BodyOutcome outcome;
        std::size_t size;
        bool holds_turn;
    };
    // The small size itself takes no turn, because the check is strictly greater; one byte more
    // takes one. A cut-short body still took its turn while reading, but its bytes are dropped to
    // zero.
    std::vector<Case> const cases = {
        { "empty", {}, true, BodyOutcome::Complete, 0, false },
        { "small", { "{}" }, true, BodyOutcome::Complete, 2, false },
        { "exactly the small size", { small_part }, true, BodyOutcome::Complete, small_request_body_bytes, false },
        { "one byte past it, in a later piece", { small_part, "b" }, true, BodyOutcome::Complete, small_request_body_bytes + 1, true },
        { "cut short by the client", { small_part, "b" }, false, BodyOutcome::Broken, 0, true },
    };
    for (auto const& c : cases) {
        // A fresh set of one turn per case, so each case's count starts at zero.
        BodyTurns turns(1);
        {
            auto body = read_request_body(pieces_reader(c.pieces, c.ends_well), turns, std::nullopt);
            EXPECT_EQ(body.outcome, c.outcome) << c.label;
            EXPECT_EQ(body.bytes.size(), c.size) << c.label;
            EXPECT_EQ(turns.taken(), c.holds_turn ? 1u : 0u) << c.label;
        }
        // The inner scope has destroyed the body, and with it the Turn it held.
        EXPECT_EQ(turns.taken(), 0u) << c.label << ": the turn is given back";
    }
}

TEST(RequestBodies, ReadingStopsAtTheCap)
{
    std::string const mebibyte(1024 * 1024, ' ');
    std::size_t handed = 0;
    BodyTurns turns;
    auto body = read_request_body(
        [&](std::function<bool(char const*, std::size_t)> receive) {
            // Far more than the cap is on offer; the reader must stop taking it.
            for (int i = 0; i < 1000; ++i) {
                if (!receive(mebibyte.data(), mebibyte.size()))
                    return false;
                handed += mebibyte.size();
            }
            return true;
        },
        turns, std::nullopt);
    // Sixty-four pieces of 1 MiB make exactly the 64 MiB cap; the sixty-fifth would pass it, so
    // the receiver answers false and `handed` stops at the cap.
    EXPECT_EQ(body.outcome, BodyOutcome::TooLarge);
    EXPECT_TRUE(body.bytes.empty());
    EXPECT_EQ(handed, max_request_body_bytes);
}

}
}
