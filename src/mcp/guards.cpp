/*
 * Guards the loopback endpoint. bearer_matches compares the Authorization header with the token,
 * check_host lets through only a Host that names this machine, and check_origin refuses any
 * request that carries an Origin. The Host and Origin checks share one authority parser,
 * authority_host, which returns the host as a view into the header text. Each check returns none
 * to let the request pass, or the plain-text 400 or 403 response to send.
 */
#include "mcp/guards.h"

#include "common/secret.h"

#include <string_view>

namespace vd {

bool bearer_matches(std::optional<std::string> const& authorization, std::string const& token)
{
    // A missing header, or one with bytes outside tab and visible ASCII, is refused before it is
    // ever compared with the token.
    if (!authorization || !is_header_text(*authorization))
        return false;
    return same_secret(*authorization, "Bearer " + token);
}

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A port: 1 to 5 digits, at most 65535.
bool is_port(std::string_view text)
{
    // More than five digits is refused before the loop, so the sum fits in unsigned: "65535"
    // passes, while "65536" and "123456" do not.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : text) {
        if (!is_digit(c))
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

// A registered name or IPv4 address: unreserved, percent-encoded and sub-delimiter characters.
bool is_reg_name(std::string_view text)
{
    if (text.empty())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (is_alpha(c) || is_digit(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos)
            continue;
        // A percent sign counts only when two hex digits follow it, and those two are skipped so
        // they are not checked again.
        if (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// The host of an authority (host, optional ":port"; IPv6 in brackets), or none when malformed.
std::optional<std::string_view> authority_host(std::string_view authority)
{
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        // "[]" (close at 1) or a missing "]" makes the authority malformed.
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        auto inside = authority.substr(1, close - 1);
        for (char c : inside) {
            if (!is_hex(c) && c != ':' && c != '.')
                return std::nullopt;
        }
        auto rest = authority.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !is_port(rest.substr(1))))
            return std::nullopt;
        // The host comes back without its brackets, so "[::1]:8080" gives "::1", which check_host
        // accepts.
        return inside;
    }
    auto colon = authority.find(':');
    // With no colon, substr up to npos takes the whole text: "localhost:8080" gives "localhost",
    // and "localhost" gives itself.
    auto host = authority.substr(0, colon);
    if (!is_reg_name(host))
        return std::nullopt;
    if (colon != std::string_view::npos && !is_port(authority.substr(colon + 1)))
        return std::nullopt;
    return host;
}

// An origin as browsers send it: "null", or scheme "://" authority with nothing after it.
bool is_origin(std::string_view text)
{
    if (text == "null")
        return true;
    auto separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0 || !is_alpha(text.front()))
        return false;
    for (char c : text.substr(0, separator)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return authority_host(text.substr(separator + 3)).has_value();
}

}

std::optional<HttpResponse> check_host(std::optional<std::string> const& host)
{
    if (!host)
        return text_response(400, "Bad Request: missing Host header");
    if (!is_header_text(*host))
        return text_response(400, "Bad Request: Invalid Host header encoding");
    auto name = authority_host(*host);
    if (!name)
        return text_response(400, "Bad Request: Invalid Host header");
    // The port is not compared: clients may reach us through any local forward.
    if (*name != "localhost" && *name != "127.0.0.1" && *name != "::1")
        return text_response(403, "Forbidden: Host header is not allowed");
    return std::nullopt;
}

std::optional<HttpResponse> check_origin(std::optional<std::string> const& origin)
{
    if (!origin)
        return std::nullopt;
    // Only a missing Origin lets a request through; the three refusals below differ only in their
    // message.
    if (!is_header_text(*origin))
        return text_response(403, "Forbidden: Invalid Origin header encoding");
    if (!is_origin(*origin))
        return text_response(403, "Forbidden: Invalid Origin header");
    // No origin is allowed: agent clients send none, and web pages must never get in.
    return text_response(403, "Forbidden: Origin header is not allowed");
}

}
