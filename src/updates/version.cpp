/*
 * Parses semantic version text into numbers and pre-release identifiers, and orders two parsed
 * versions. parse_version removes the build part first, then the pre-release part, then reads
 * exactly three dot-separated numbers. Build identifiers are validated but not kept.
 * compare_versions relies on the parse rules, above all that numeric identifiers never have
 * leading zeros.
 */
#include "updates/version.h"

#include "common/quoted_input.h"

#include <algorithm>
#include <charconv>

namespace vd::updates {

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

static bool is_identifier_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

static bool is_numeric(std::string_view text) { return std::all_of(text.begin(), text.end(), is_digit); }

static Result<std::uint64_t> parse_number(std::string_view text, char const* what)
{
    if (text.empty() || !is_numeric(text))
        return make_error(std::string(what) + " が数字ではありません");
    // A lone "0" is allowed, while "01" is refused.
    if (text.size() > 1 && text.front() == '0')
        return make_error(std::string(what) + " の先頭に 0 があります");
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports out of range past 2^64−1, so 18446744073709551616 is refused as too large
    // rather than wrapping.
    if (error != std::errc() || end != text.data() + text.size())
        return make_error(std::string(what) + " が大きすぎます");
    return value;
}

static std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto at = text.find(separator, start);
        // Every separator produces a part, so empty parts survive: "1..2" splits into "1", "" and
        // "2", and an empty text gives one empty part, which the callers then refuse.
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

// Identifiers of the pre-release or build part: non-empty, [0-9A-Za-z-].
static Status check_identifiers(std::vector<std::string_view> const& identifiers, char const* what)
{
    for (auto identifier : identifiers) {
        if (identifier.empty() || !std::all_of(identifier.begin(), identifier.end(), is_identifier_char))
            return make_error(std::string(what) + " が不正です");
    }
    return ok_status();
}

Result<SemanticVersion> parse_version(std::string_view text)
{
    auto fail = [&](std::string const& reason) -> Result<SemanticVersion> {
        return make_error("版の番号が不正です (" + reason + "): " + quoted_input(text));
    };
    std::string_view core = text;
    // The first '+' starts the build part, which may hold '-' freely, because the pre-release is
    // looked for only in the text before it.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        if (auto checked = check_identifiers(split(core.substr(plus + 1), '.'), "ビルド情報"); !checked)
            return fail(checked.error());
        core = core.substr(0, plus);
    }
    std::string_view prerelease;
    bool has_prerelease = false;
    // The first '-' starts the pre-release, so any later dashes belong to it: "1.2.3-a-b" has the
    // single identifier "a-b".
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        prerelease = core.substr(dash + 1);
        has_prerelease = true;
        core = core.substr(0, dash);
    }
    auto numbers = split(core, '.');
    if (numbers.size() != 3)
        return fail("数字は 3 つです");
    SemanticVersion version;
    std::uint64_t* fields[] = { &version.major, &version.minor, &version.patch };
    char const* names[] = { "メジャー番号", "マイナー番号", "パッチ番号" };
    for (int i = 0; i < 3; ++i) {
        auto number = parse_number(numbers[i], names[i]);
        if (!number)
            return fail(number.error());
        *fields[i] = *number;
    }
    if (has_prerelease) {
        auto identifiers = split(prerelease, '.');
        if (auto checked = check_identifiers(identifiers, "プレリリース"); !checked)
            return fail(checked.error());
        for (auto identifier : identifiers) {
            // Numeric pre-release identifiers follow the same no-leading-zero rule as the three
            // numbers, so "1.2.3-01" fails while "1.2.3-0" parses.
            if (identifier.size() > 1 && identifier.front() == '0' && is_numeric(identifier))
                return fail("プレリリースの数字の先頭に 0 があります");
            version.prerelease.emplace_back(identifier);
        }
    }
    return version;
}

// Numeric identifiers compare as numbers and before alphanumeric ones, which compare as ASCII.
static std::strong_ordering compare_identifiers(std::string const& a, std::string const& b)
{
    bool a_numeric = is_numeric(a);
    bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        // With leading zeros refused, a longer digit string is the larger number: "11" beats "2"
        // on length alone, and strings of equal length compare as text.
        if (a.size() != b.size())
            return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_versions(SemanticVersion const& a, SemanticVersion const& b)
{
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // A release outranks any pre-release with the same numbers, so 1.0.0 is greater than
    // 1.0.0-alpha.
    if (a.prerelease.empty() != b.prerelease.empty())
        return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    auto count = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (auto c = compare_identifiers(a.prerelease[i], b.prerelease[i]); c != 0)
            return c;
    }
    // When one identifier list is a prefix of the other, the longer one is greater: 1.0.0-alpha is
    // less than 1.0.0-alpha.1.
    return a.prerelease.size() <=> b.prerelease.size();
}

}
