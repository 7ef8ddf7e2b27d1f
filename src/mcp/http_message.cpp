/*
 * Holds case-insensitive header lookup over name–value pairs, a plain-text response builder, and
 * the byte check that header values must pass before they are parsed.
 */
#include "mcp/http_message.h"

namespace vd {

static bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters are folded, so "Content-Type" matches "content-type", while non-ASCII
        // bytes must be equal.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::optional<std::string> find_header(std::vector<std::pair<std::string, std::string>> const& headers, std::string_view name)
{
    for (auto const& [key, value] : headers) {
        if (same_name(key, name))
            return value;
    }
    return std::nullopt;
}

HttpResponse text_response(int status, std::string body)
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.content_type = "text/plain; charset=utf-8";
    return response;
}

bool is_header_text(std::string_view value)
{
    for (unsigned char byte : value) {
        // Tab is allowed, but DEL (0x7F) and every byte from 0x80 up fail, so any UTF-8 text is
        // refused.
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E))
            return false;
    }
    return true;
}

}
