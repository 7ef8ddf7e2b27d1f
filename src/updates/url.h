#pragma once

// Checking update addresses with libcurl's URL parser, so the addresses the updater accepts are
// exactly those its transfers can use.

#include "common/result.h"

#include <string>
#include <string_view>

namespace vd::updates {

struct UrlParts {
    std::string scheme; // lowercase
    std::string host;
};

/** Parses an absolute URL of any scheme; fails with the parser's reason. */
Result<UrlParts> parse_url(std::string_view text);

/** Whether the URL parses and its scheme is https. */
bool is_https_url(std::string_view text);

}
