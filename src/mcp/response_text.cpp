#include "mcp/response_text.h"

#include "storage/unicode_text.h"

#include <cstdio>

namespace vd {

namespace {

std::string library_text(Json const& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A string in double quotes. Valid UTF-8 needs only the quote, the backslash and the control
// characters escaped, so the runs between them are copied whole; other text takes the library's
// road, which replaces the bad bytes.
void write_string(std::string& out, std::string const& text)
{
    if (!storage::is_valid_utf8(text)) {
        out += library_text(Json(text));
        return;
    }
    out.reserve(out.size() + text.size() + text.size() / 8 + 2);
    out.push_back('"');
    char const* run = text.data();
    char const* const end = text.data() + text.size();
    for (char const* at = run; at < end; ++at) {
        auto const c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, static_cast<std::size_t>(at - run));
        run = at + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        }
        }
    }
    out.append(run, static_cast<std::size_t>(end - run));
    out.push_back('"');
}

void write_value(std::string& out, Json const& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out.push_back(',');
            first = false;
            write_string(out, it.key());
            out.push_back(':');
            write_value(out, it.value());
        }
        out.push_back('}');
        return;
    }
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (auto const& item : value) {
            if (!first)
                out.push_back(',');
            first = false;
            write_value(out, item);
        }
        out.push_back(']');
        return;
    }
    case Json::value_t::string:
        write_string(out, value.get_ref<std::string const&>());
        return;
    default:
        out += library_text(value);
    }
}

}

std::string response_text(Json const& value)
{
    std::string out;
    write_value(out, value);
    return out;
}

}
