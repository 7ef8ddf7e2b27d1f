#include "mcp/response_text.h"

#include "common/large_buffer.h"
#include "storage/unicode_text.h"

#include <cstdio>

namespace vd {

namespace {

std::string library_text(Json const& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

// How many bytes the escape of byte `c` adds (0: copied as it is); a sequence's first byte
// counts for the whole of it, its other bytes for nothing.
std::size_t escape_extra(unsigned char c)
{
    if (c >= 0x80) {
        if (c >= 0xF0)
            return 12 - 4; // two escapes of a surrogate pair
        if (c >= 0xE0)
            return 6 - 3;
        if (c >= 0xC0)
            return 6 - 2;
        return 0;
    }
    if (c >= 0x20 && c < 0x7F)
        return c == '"' || c == '\\' ? 1 : 0;
    return c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r' ? 1 : 5;
}

void append_unit(std::string& out, unsigned unit)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", unit);
    out.append(escaped, 6);
}

// A string in double quotes, in ASCII: a client decodes a body of ASCII several times faster
// than one with multi-byte text (a JavaScript engine keeps it one byte per character), which
// for a document's view of tens of megabytes is a fifth of a second. Valid UTF-8 needs the
// quote, the backslash, the control characters, DEL and the sequences escaped, so the runs between
// them are copied whole; other text takes the library's road, which replaces the bad bytes.
void write_string(std::string& out, std::string const& text)
{
    if (!storage::is_valid_utf8(text)) {
        out += library_text(Json(text));
        return;
    }
    out.push_back('"');
    char const* run = text.data();
    char const* const end = text.data() + text.size();
    for (char const* at = run; at < end; ++at) {
        auto const c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            continue;
        out.append(run, static_cast<std::size_t>(at - run));
        if (c >= 0x80) {
            // A whole sequence, known to be valid: its code point as one escape or a surrogate pair.
            int const length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            unsigned point = c & (0x7F >> length);
            for (int i = 1; i < length; ++i)
                point = (point << 6) | (static_cast<unsigned char>(at[i]) & 0x3F);
            if (point > 0xFFFF) {
                point -= 0x10000;
                append_unit(out, 0xD800 + (point >> 10));
                append_unit(out, 0xDC00 + (point & 0x3FF));
            } else {
                append_unit(out, point);
            }
            at += length - 1;
            run = at + 1;
            continue;
        }
        run = at + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: append_unit(out, c);
        }
    }
    out.append(run, static_cast<std::size_t>(end - run));
    out.push_back('"');
}

std::size_t string_size(std::string const& text)
{
    if (!storage::is_valid_utf8(text))
        return library_text(Json(text)).size();
    std::size_t size = text.size() + 2;
    for (char c : text)
        size += escape_extra(static_cast<unsigned char>(c));
    return size;
}

// The length of the text write_value writes, for one allocation of the right size: a get_document
// of 100,000 shapes is ~50 MB, and growing a buffer that size costs a copy and, on this kind of
// machine, a page fault per fresh 4 KiB.
std::size_t text_size(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        std::size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
        for (auto it = value.begin(); it != value.end(); ++it)
            size += string_size(it.key()) + 1 + text_size(it.value());
        return size;
    }
    case Json::value_t::array: {
        std::size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
        for (auto const& item : value)
            size += text_size(item);
        return size;
    }
    case Json::value_t::string:
        return string_size(value.get_ref<std::string const&>());
    default:
        return library_text(value).size();
    }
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
    reserve_large(out, text_size(value));
    write_value(out, value);
    return out;
}

}
