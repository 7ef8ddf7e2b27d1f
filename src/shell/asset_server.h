#pragma once

// Answers the web view's requests for interface files from the packed assets.

#include <string>
#include <string_view>

namespace vd {

/** The policy every response carries: scripts get no network and no remote code. */
extern char const* const CONTENT_SECURITY_POLICY;

/** The script worker's policy: it may build the agent's script from text, and reaches nothing. */
extern char const* const SCRIPT_WORKER_POLICY;

struct AssetResponse {
    std::string_view path; // the asset actually served
    std::string_view mime;
    std::string_view body; // decompressed once and kept for the life of the process
    std::string_view policy; // the Content-Security-Policy to send with it
};

/**
 * The asset for a request path (query and fragment ignored). Any path that is not among the
 * assets answers the page shell "/index.html". Assets are decompressed once and kept.
 */
AssetResponse serve_asset(std::string_view request_path);

/** True when the packed assets hold a page shell; the application context needs one. */
bool has_page_shell();

}
