#pragma once

// Answers the web view's requests for interface files from the packed assets.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

/**
 * The policy every response carries: scripts get no network and no remote code. The page's own
 * inline scripts (in the packed index.html) are allowed by their hashes, no other inline script.
 */
char const* content_security_policy();

/** The CSP hash sources ('sha256-…') of the bare <script> elements' texts in a page, in order. */
std::vector<std::string> inline_script_hashes(std::string_view html);

/** The script worker's policy: it may build the agent's script from text, and reaches nothing. */
extern char const* const SCRIPT_WORKER_POLICY;

struct AssetResponse {
    std::string_view path; // the asset actually served
    std::string_view mime;
    std::string_view body; // decompressed once and kept for the life of the process, unless `owner` holds it
    std::string_view policy; // the Content-Security-Policy to send with it
    std::shared_ptr<std::string const> owner; // set when the body was decompressed for this answer alone
};

/**
 * The asset for a request path (query and fragment ignored). Any path that is not among the
 * assets answers the page shell "/index.html". Assets are decompressed once and kept.
 */
AssetResponse serve_asset(std::string_view request_path);

/**
 * As `serve_asset`, but a body not already kept is decompressed for this answer alone and held by
 * `owner`. The window asks for each file once per page load: keeping them all would hold the
 * interface's code in the core's memory for nothing.
 */
AssetResponse serve_asset_unkept(std::string_view request_path);

/** True when the packed assets hold a page shell; the application context needs one. */
bool has_page_shell();

}
