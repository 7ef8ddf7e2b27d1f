/*
 * Tests that parse_version refuses texts that are not strict semantic versions and that
 * compare_versions orders parsed versions by precedence.
 */
#include "updates/version.h"

#include <gtest/gtest.h>

namespace vd::updates {
namespace {

// Both texts must parse, since value() is taken; the ordering is reduced to -1, 0 or 1 so each
// case can state a plain integer.
int order(char const* a, char const* b)
{
    auto c = compare_versions(parse_version(a).value(), parse_version(b).value());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TEST(SemanticVersion, OrdersByPrecedence)
{
    struct Case {
        char const* a;
        char const* b;
        int expected;
    };
    Case const cases[] = {
        { "0.1.2", "0.1.2", 0 },
        { "0.1.10", "0.1.9", 1 }, // numbers, not text
        { "0.2.0", "0.1.99", 1 },
        { "1.0.0", "0.99.99", 1 },
        { "1.0.0-alpha", "1.0.0", -1 },
        { "1.0.0-alpha", "1.0.0-alpha.1", -1 },
        { "1.0.0-alpha.1", "1.0.0-alpha.beta", -1 },
        { "1.0.0-beta.2", "1.0.0-beta.11", -1 },
        { "1.0.0-rc.1", "1.0.0-beta.11", 1 },
        { "1.0.0+build.5", "1.0.0+other", 0 },
        { "18446744073709551615.0.0", "18446744073709551614.9.9", 1 },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        // Each pair is also checked reversed, so the comparison must be antisymmetric for every
        // case.
        EXPECT_EQ(order(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(SemanticVersion, RefusesTextsThatAreNotStrictVersions)
{
    for (auto text : { "", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "1.2.3+", "1.2.x", "1.2.3 ",
             "1.2.-3", "18446744073709551616.0.0", "1.2.3-a_b" })
        EXPECT_FALSE(parse_version(text).ok()) << '"' << text << '"';
    // The build part is dropped, and a single "0" is a valid numeric identifier.
    EXPECT_EQ(parse_version("1.2.3-0.a-b.7+x.y").value().prerelease, (std::vector<std::string> { "0", "a-b", "7" }));
}

}
}
