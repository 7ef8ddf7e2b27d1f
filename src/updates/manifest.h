#pragma once

// The release manifest an update endpoint serves: the release's version, optional notes and
// publication date, and one package (address and minisign signature) per platform.

#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace vd::updates {

/** The manifest's key for the packages this build installs. */
inline constexpr char const* platform_key = "linux-x86_64";

/** What the updater keeps of a release: its manifest fields and this platform's package. */
struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;       // the package, always https
    std::string signature; // base64 of the minisign signature file
};

/**
 * Reads a manifest strictly: an object whose `version` is a semantic version, `notes` and
 * `pub_date` (an RFC 3339 time) absent, null or strings, and `platforms` a map of
 * {`url`, `signature`} strings holding an entry for `platform` whose url is https. Unknown keys
 * are ignored. Fails with the reason, without a prefix.
 */
Result<Release> parse_manifest(std::string_view text, std::string_view platform = platform_key);

/** Whether a text is an RFC 3339 date-time such as 2024-01-02T03:04:05.678Z. */
bool is_rfc3339_time(std::string_view text);

}
