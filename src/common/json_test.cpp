/*
 * Checks parse_json's depth limit: at the boundary, one past it, far beyond it, with unclosed
 * brackets, inside a valid record and inside strings. It also checks that accepted values keep
 * their key order and number kinds.
 */
#include "common/json.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

// `depth` arrays (or objects keyed "k") nested in one another, with `core` innermost.
std::string nested(std::size_t depth, bool objects = false, std::string const& core = "1")
{
    std::string text;
    // Six characters per level cover the five-character object opener plus its one-character
    // closer.
    text.reserve(depth * 6 + core.size());
    for (std::size_t i = 0; i < depth; ++i)
        text += objects ? "{\"k\":" : "[";
    text += core;
    for (std::size_t i = 0; i < depth; ++i)
        text += objects ? "}" : "]";
    return text;
}

TEST(ParseJson, RefusesNestingDeeperThanTheLimitAtAnyDepth)
{
    struct Case {
        char const* label;
        std::string text;
        bool accepted;
    };
    // In the siblings case, two arrays 511 deep side by side inside one outer array reach a depth
    // of 512, not 1022, because depth counts nesting only.
    Case const cases[] = {
        { "arrays at the limit", nested(kMaxJsonNesting), true },
        { "objects at the limit", nested(kMaxJsonNesting, true), true },
        { "one array too deep", nested(kMaxJsonNesting + 1), false },
        { "one object too deep", nested(kMaxJsonNesting + 1, true), false },
        { "arrays 100,000 deep", nested(100'000), false },
        { "objects 100,000 deep", nested(100'000, true), false },
        { "unclosed arrays 100,000 deep", std::string(100'000, '['), false },
        { "deep inside a valid record", "{\"cmd\":\"x\",\"args\":" + nested(100'000) + "}", false },
        { "siblings do not add up", "[" + nested(kMaxJsonNesting - 1) + "," + nested(kMaxJsonNesting - 1) + "]", true },
        { "brackets inside strings do not count", "[\"" + std::string(100'000, '[') + "\"]", true },
        { "not JSON", "{\"a\":", false },
        { "trailing text", "{} x", false },
    };
    for (auto const& c : cases) {
        auto value = parse_json(c.text);
        EXPECT_EQ(!value.is_discarded(), c.accepted) << c.label;
    }
}

TEST(ParseJson, KeepsKeyOrderAndEveryKindOfValue)
{
    // 18446744073709551615 is the largest 64-bit unsigned value, so it must stay an unsigned
    // number. An identical dump shows that the keys z, a and m kept their order.
    auto value = parse_json(R"({"z":1,"a":[true,null,-2,18446744073709551615,0.5,"t"],"m":{}})");
    ASSERT_FALSE(value.is_discarded());
    EXPECT_EQ(value.dump(), R"({"z":1,"a":[true,null,-2,18446744073709551615,0.5,"t"],"m":{}})");
    EXPECT_TRUE(value["a"][3].is_number_unsigned());
}

}
}
