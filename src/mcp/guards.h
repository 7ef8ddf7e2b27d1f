#pragma once

// The endpoint's request guards: the bearer token, then the Host and Origin rules that keep
// web pages (DNS rebinding, cross-site requests) away from the loopback server.

#include "mcp/http_message.h"

#include <optional>
#include <string>

namespace vd {

/** Whether `authorization` is exactly "Bearer " + token, compared in constant time. */
bool bearer_matches(std::optional<std::string> const& authorization, std::string const& token);

/** None when the Host names this machine (localhost, 127.0.0.1, ::1); else the refusal. */
std::optional<HttpResponse> check_host(std::optional<std::string> const& host);

/** None when there is no Origin header; every Origin is refused. */
std::optional<HttpResponse> check_origin(std::optional<std::string> const& origin);

}
