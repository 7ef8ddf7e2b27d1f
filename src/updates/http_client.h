#pragma once

// The updater's HTTPS transfers on libcurl: GET only, https only (redirects included), the body
// capped while it arrives.

#include "common/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vd::updates {

struct HttpOptions {
    std::uint64_t max_bytes { 0 };
    std::string accept; // the Accept header, when not empty
#ifdef VD_TEST_HOOKS
    std::string ca_file; // trust only this bundle instead of the system's
#endif
};

struct HttpResponse {
    long status { 0 };
    std::vector<std::uint8_t> body;
};

/** Why a transfer ended early because its body passed `max_bytes`. */
std::string too_large_text(std::uint64_t max_bytes);

/**
 * Fetches a URL. Answers the status and body of the final response, or the transfer's error text
 * (libcurl's detail, or `too_large_text` when the body passed the limit).
 */
Result<HttpResponse> http_get(std::string const& url, HttpOptions const& options);

}
