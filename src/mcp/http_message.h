#pragma once

// One HTTP exchange as the MCP endpoint sees it, without sockets: the HTTP adapter fills a
// request and writes the response back, and tests build them by hand.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vd {

/** Header lookup by name, ignoring ASCII case; the first of several wins. */
std::optional<std::string> find_header(std::vector<std::pair<std::string, std::string>> const& headers, std::string_view name);

/** A request: method, path without the query, headers in arrival order, body. */
struct HttpRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

/** A response: status, extra headers, body and its content type (empty: no body type). */
struct HttpResponse {
    int status { 200 };
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string content_type;

    std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

/** A response with a plain-text body. */
HttpResponse text_response(int status, std::string body);

/** Whether every byte is a tab or visible ASCII or a space (0x20..0x7E). */
bool is_header_text(std::string_view value);

}
