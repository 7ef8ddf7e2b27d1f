#pragma once

// Semantic versions (MAJOR.MINOR.PATCH with optional pre-release and build parts), compared by
// precedence: build metadata is ignored and a pre-release comes before its release.

#include "common/result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vd::updates {

struct SemanticVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::vector<std::string> prerelease; // dot-separated identifiers; empty for a release
};

/** Parses a version text strictly (no "v" prefix, no leading zeros, no empty identifiers). */
Result<SemanticVersion> parse_version(std::string_view text);

/** Precedence order of two versions. */
std::strong_ordering compare_versions(SemanticVersion const& a, SemanticVersion const& b);

}
