/*
 * Google Test cases for parse_manifest and is_rfc3339_time. One test reads a full manifest and a
 * bare one. One runs a table of malformed manifests, each matched by the start of its error text.
 * One checks that long values from the server come back cut inside the messages. The last covers
 * date-time forms that are accepted and refused. Most manifests are built by splicing fields into
 * a manifest that already has a valid version.
 */
#include "updates/manifest.h"

#include "common/long_input_test_support.h"

#include <gtest/gtest.h>

namespace vd::updates {
namespace {

// fields must be the remaining object members without a leading comma, since the helper already
// ends version with one.
std::string manifest_with(std::string const& fields)
{
    return R"({"version":"0.2.0",)" + fields + "}";
}

// The single valid entry for platform_key. Its substr(13) drops the leading "platforms":{ (13
// characters) so the entry can follow another one inside the same object.
std::string const linux_package = R"("platforms":{"linux-x86_64":{"url":"https://example.com/p","signature":"c2ln"}})";

TEST(Manifest, ReadsTheReleaseAndThisPlatformsPackage)
{
    // The unknown extra key and the valid windows entry are ignored, and the linux entry is taken.
    auto release = parse_manifest(R"({"version":"0.2.0-rc.1","notes":"修正","pub_date":"2024-01-02T03:04:05.678+09:00","extra":[1],
        "platforms":{"windows-x86_64":{"url":"https://example.com/w","signature":"dw=="},
                     "linux-x86_64":{"url":"https://example.com/l","signature":"bA=="}}})");
    ASSERT_TRUE(release.ok()) << release.error();
    EXPECT_EQ(release->version, "0.2.0-rc.1");
    EXPECT_EQ(release->notes, "修正");
    EXPECT_EQ(release->pub_date, "2024-01-02T03:04:05.678+09:00");
    EXPECT_EQ(release->url, "https://example.com/l");
    EXPECT_EQ(release->signature, "bA==");

    // Explicit nulls for notes and pub_date read the same as absent keys.
    auto bare = parse_manifest(manifest_with(R"("notes":null,"pub_date":null,)" + linux_package));
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_FALSE(bare->notes.has_value());
    EXPECT_FALSE(bare->pub_date.has_value());
}

TEST(Manifest, RefusesWhatIsNotAWellFormedManifest)
{
    struct Case {
        std::string text;
        std::string expected; // the reason's beginning
    };
    // 600 nested arrays are refused by the depth check, before the parser sees them.
    std::string const deep = std::string(600, '[') + std::string(600, ']');
    // The cases follow the parser's order of checks: text, object, version, notes, pub_date,
    // platforms, then entries. The spliced windows "x" entry is reported even though a valid linux
    // entry follows. An http or non-URL address fails only because it is the linux entry.
    Case const cases[] = {
        { "", "JSON ではありません: " },
        { "{\"version\":", "JSON ではありません: " },
        { "[1]", "JSON オブジェクトではありません: " },
        { "1.0006306307e50000004787993414475845944", "JSON ではありません: " }, // found by fuzzing: an overflow, not a syntax error
        { deep, "JSON の入れ子が深すぎます" },
        { "{" + linux_package + "}", "version がありません" },
        { R"({"version":2,)" + linux_package + "}", "version が文字列ではありません: integer `2`" },
        { R"({"version":"v0.2.0",)" + linux_package + "}", "版の番号が不正です" },
        { manifest_with(R"("notes":5,)" + linux_package), "notes が文字列ではありません" },
        { manifest_with(R"("pub_date":"2024-02-30T00:00:00Z",)" + linux_package), "pub_date が RFC 3339 の日時ではありません: 2024-02-30T00:00:00Z" },
        { manifest_with(R"("pub_date":"yesterday",)" + linux_package), "pub_date が RFC 3339 の日時ではありません" },
        { manifest_with(R"("x":1)"), "platforms がありません" },
        { manifest_with(R"("platforms":[])"), "platforms がオブジェクトではありません" },
        { manifest_with(R"("platforms":{"windows-x86_64":{"url":"https://e/w","signature":"s"}})"), "この環境 (linux-x86_64) のパッケージがありません" },
        { manifest_with(R"("platforms":{"windows-x86_64":"x",)" + linux_package.substr(13)), "platforms の windows-x86_64 の 値がオブジェクトではありません" },
        { manifest_with(R"("platforms":{"linux-x86_64":{"url":"https://e/l"}})"), "platforms の linux-x86_64 の signature がありません" },
        { manifest_with(R"("platforms":{"linux-x86_64":{"url":1,"signature":"s"}})"), "platforms の linux-x86_64 の url が文字列ではありません" },
        { manifest_with(R"("platforms":{"linux-x86_64":{"url":"http://e/l","signature":"s"}})"), "パッケージのアドレスが https ではありません: http://e/l" },
        { manifest_with(R"("platforms":{"linux-x86_64":{"url":"not a url","signature":"s"}})"), "パッケージのアドレスが https ではありません" },
    };
    // Only prefixes are compared, since many messages go on to quote the offending value or the
    // parser's own text.
    for (auto const& c : cases) {
        auto release = parse_manifest(c.text);
        ASSERT_FALSE(release.ok()) << c.text;
        EXPECT_TRUE(release.error().starts_with(c.expected)) << c.text.substr(0, 80) << "\n  gave: " << release.error();
    }
}

TEST(Manifest, QuotesWhatTheServerSentCut)
{
    using test_support::filled;
    using test_support::long_input;
    using test_support::quoted_long_input;
    // The same long text goes into the version, the pub_date, a platform key and a url, and each
    // message must hold the same cut quotation.
    auto const long_text = long_input("", "あ", 10'000);
    auto const quoted = quoted_long_input("", "あ");
    struct Case {
        std::string text;
        std::string expected; // "{}" stands for the quoted value
    };
    // The fourth case shows that a non-matching entry's missing signature is reported even though
    // its url "u" is not https.
    Case const cases[] = {
        { R"({"version":")" + long_text + "\"," + linux_package + "}", "版の番号が不正です (数字は 3 つです): {}" },
        { manifest_with(R"("pub_date":")" + long_text + "\"," + linux_package), "pub_date が RFC 3339 の日時ではありません: {}" },
        { manifest_with(R"("platforms":{")" + long_text + R"(":1})"), "platforms の {} の 値がオブジェクトではありません: integer `1`" },
        { manifest_with(R"("platforms":{")" + long_text + R"(":{"url":"u"}})"), "platforms の {} の signature がありません" },
        { manifest_with(R"("platforms":{"linux-x86_64":{"url":")" + long_text + R"(","signature":"s"}})"), "パッケージのアドレスが https ではありません: {}" },
    };
    for (auto const& c : cases) {
        auto release = parse_manifest(c.text);
        ASSERT_FALSE(release.ok()) << c.expected;
        EXPECT_EQ(release.error(), filled(c.expected, quoted));
    }

    // The parser's message quotes what it read last: a megabyte-long unclosed string.
    auto unclosed = parse_manifest(R"({"version":")" + long_input("", "x", 1 << 20));
    ASSERT_FALSE(unclosed.ok());
    std::string const head = "JSON ではありません: ";
    EXPECT_TRUE(unclosed.error().starts_with(head + "[json.exception.parse_error")) << unclosed.error();
    EXPECT_TRUE(unclosed.error().ends_with("…"));
    // After the fixed head, the quoted parser text is cut to 201 characters as counted by
    // character_count, including the final ellipsis.
    EXPECT_EQ(test_support::character_count(unclosed.error()), test_support::character_count(head) + 201);
}

TEST(Manifest, ChecksPublicationDatesAsRfc3339)
{
    // Accepted: lowercase t and z with a leap second, a space separator with a one-digit fraction
    // and a negative offset, and 2000, a leap year divisible by 400.
    for (auto text : { "2024-01-02T03:04:05Z", "2024-02-29t23:59:60z", "2024-01-02 03:04:05.1-05:30", "2000-02-29T00:00:00+00:00" })
        EXPECT_TRUE(is_rfc3339_time(text)) << text;
    // Refused, in order: a date alone, month 13, 2023-02-29, hour 24, no zone, an empty fraction,
    // an offset without a colon, and 1900-02-29.
    for (auto text : { "2024-01-02", "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "2024-01-02T24:00:00Z", "2024-01-02T03:04:05", "2024-01-02T03:04:05.Z",
             "2024-01-02T03:04:05+0900", "1900-02-29T00:00:00Z" })
        EXPECT_FALSE(is_rfc3339_time(text)) << text;
}

}
}
