/*
 * Turns a release manifest's JSON text into a Release, checking each field strictly.
 * parse_manifest rejects deep nesting before parsing, then checks version, notes, pub_date and
 * platforms in that order and returns the first error it finds. Every platform entry must be an
 * object with string url and signature, even for other platforms, but only the entry matching
 * platform must have an https url. is_rfc3339_time is a hand-written date-time checker. Values
 * taken from the server are put into messages through quoted_input.
 */
#include "updates/manifest.h"

#include "common/json.h"
#include "common/quoted_input.h"
#include "updates/url.h"
#include "updates/version.h"

namespace vd::updates {


// An empty text counts as not digits, so every field checked with this must be present.
static bool is_digits(std::string_view text)
{
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return !text.empty();
}

// Only called on at most four checked digits, so the result cannot overflow an int.
static int number_of(std::string_view digits)
{
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

bool is_rfc3339_time(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS[.frac](Z|±HH:MM); "t", "z" and a space for "T" are allowed by the RFC.
    if (text.size() < 20)
        return false;
    auto date = text.substr(0, 10);
    if (!is_digits(date.substr(0, 4)) || date[4] != '-' || !is_digits(date.substr(5, 2)) || date[7] != '-' || !is_digits(date.substr(8, 2)))
        return false;
    int year = number_of(date.substr(0, 4));
    int month = number_of(date.substr(5, 2));
    int day = number_of(date.substr(8, 2));
    // February allows 29 here, and the leap test below narrows it. Example: 2023-02-29 fails
    // because 2023 % 4 is 3, 2000-02-29 passes because 2000 % 400 is 0, and 1900-02-29 fails
    // because 1900 % 100 is 0 but 1900 % 400 is not.
    static int const month_days[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12 || day < 1 || day > month_days[month - 1])
        return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap)
        return false;
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ')
        return false;
    auto time = text.substr(11, 8);
    if (!is_digits(time.substr(0, 2)) || time[2] != ':' || !is_digits(time.substr(3, 2)) || time[5] != ':' || !is_digits(time.substr(6, 2)))
        return false;
    // A second of 60 is allowed for leap seconds on any date.
    if (number_of(time.substr(0, 2)) > 23 || number_of(time.substr(3, 2)) > 59 || number_of(time.substr(6, 2)) > 60)
        return false;
    auto rest = text.substr(19);
    // A dot must be followed by at least one digit, so "05.Z" fails: digits stays 1.
    if (!rest.empty() && rest.front() == '.') {
        std::size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        if (digits == 1)
            return false;
        rest.remove_prefix(digits);
    }
    if (rest == "Z" || rest == "z")
        return true;
    // The offset must be exactly ±HH:MM, so "+0900" fails with size 5.
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || !is_digits(rest.substr(1, 2)) || rest[3] != ':' || !is_digits(rest.substr(4, 2)))
        return false;
    return number_of(rest.substr(1, 2)) <= 23 && number_of(rest.substr(4, 2)) <= 59;
}

// A missing key and a null value both give an empty optional.
static Result<std::optional<std::string>> optional_string(Json const& object, char const* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return make_error(std::string(key) + " が文字列ではありません: " + describe_json(*it));
    return std::optional<std::string>(it->get<std::string>());
}

// where prefixes the message with the key's location; null is reported as not a string.
static Result<std::string> required_string(Json const& object, std::string const& where, char const* key)
{
    auto it = object.find(key);
    if (it == object.end())
        return make_error(where + key + " がありません");
    if (!it->is_string())
        return make_error(where + key + " が文字列ではありません: " + describe_json(*it));
    return it->get<std::string>();
}

Result<Release> parse_manifest(std::string_view text, std::string_view platform)
{
    // Nesting is measured on the raw text before Json::parse, so too-deep input never reaches the
    // parser.
    if (json_nests_deeper_than(text))
        return make_error("JSON の入れ子が深すぎます");
    Json manifest;
    try {
        // Besides syntax errors, this also catches parse failures such as a number too large to
        // represent.
        manifest = Json::parse(text.begin(), text.end());
    } catch (Json::exception const& e) {
        return make_error("JSON ではありません: " + quoted_input(e.what()));
    }
    if (!manifest.is_object())
        return make_error("JSON オブジェクトではありません: " + describe_json(manifest));

    Release release;
    auto version = required_string(manifest, "", "version");
    if (!version)
        return version.take_error();
    // parse_version is only used as a check; the manifest's own string is what gets stored.
    if (auto parsed = parse_version(*version); !parsed)
        return parsed.take_error();
    release.version = std::move(*version);

    auto notes = optional_string(manifest, "notes");
    if (!notes)
        return notes.take_error();
    release.notes = std::move(*notes);
    auto pub_date = optional_string(manifest, "pub_date");
    if (!pub_date)
        return pub_date.take_error();
    if (*pub_date && !is_rfc3339_time(**pub_date))
        return make_error("pub_date が RFC 3339 の日時ではありません: " + quoted_input(**pub_date));
    release.pub_date = std::move(*pub_date);

    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end())
        return make_error("platforms がありません");
    if (!platforms->is_object())
        return make_error("platforms がオブジェクトではありません: " + describe_json(*platforms));
    bool found = false;
    // Entries are validated before their keys are compared, so a malformed entry for any platform
    // fails the whole manifest.
    for (auto const& [key, entry] : platforms->items()) {
        auto where = "platforms の " + quoted_input(key) + " の ";
        if (!entry.is_object())
            return make_error(where + "値がオブジェクトではありません: " + describe_json(entry));
        auto url = required_string(entry, where, "url");
        if (!url)
            return url.take_error();
        auto signature = required_string(entry, where, "signature");
        if (!signature)
            return signature.take_error();
        if (key != platform)
            continue;
        // Only the chosen platform's url is checked for https; other platforms' urls may be any
        // string.
        if (!is_https_url(*url))
            return make_error("パッケージのアドレスが https ではありません: " + quoted_input(*url));
        release.url = std::move(*url);
        release.signature = std::move(*signature);
        found = true;
    }
    // found is set only by an entry whose key equals platform.
    if (!found)
        return make_error(std::string("この環境 (") + std::string(platform) + ") のパッケージがありません");
    return release;
}

}
