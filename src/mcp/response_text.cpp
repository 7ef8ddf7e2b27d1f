#include "mcp/response_text.h"

#include "common/large_buffer.h"
#include "storage/unicode_text.h"

#include <algorithm>
#include <thread>
#include <vector>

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

void put_unit(char*& out, unsigned unit)
{
    static constexpr char digits[] = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'u';
    out[2] = digits[(unit >> 12) & 0xF];
    out[3] = digits[(unit >> 8) & 0xF];
    out[4] = digits[(unit >> 4) & 0xF];
    out[5] = digits[unit & 0xF];
    out += 6;
}

// The bytes [begin, end) of valid UTF-8, whole sequences, as escape_into writes them.
std::size_t escaped_size(char const* begin, char const* end)
{
    std::size_t size = static_cast<std::size_t>(end - begin);
    for (char const* at = begin; at < end; ++at)
        size += escape_extra(static_cast<unsigned char>(*at));
    return size;
}

// The bytes [begin, end) of valid UTF-8, whole sequences, in ASCII: the quote, the backslash, the
// control characters, DEL and the sequences escaped. Written byte by byte: the runs between
// escapes in an indented view are a few bytes long, shorter than a copy call is worth.
char* escape_into(char* out, char const* begin, char const* end)
{
    for (char const* at = begin; at < end; ++at) {
        auto const c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            *out++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0x80) {
            // A whole sequence, known to be valid: its code point as one escape or a surrogate pair.
            int const length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            unsigned point = c & (0x7F >> length);
            for (int i = 1; i < length; ++i)
                point = (point << 6) | (static_cast<unsigned char>(at[i]) & 0x3F);
            if (point > 0xFFFF) {
                point -= 0x10000;
                put_unit(out, 0xD800 + (point >> 10));
                put_unit(out, 0xDC00 + (point & 0x3FF));
            } else {
                put_unit(out, point);
            }
            at += length - 1;
            continue;
        }
        char short_form = 0;
        switch (c) {
        case '"': short_form = '"'; break;
        case '\\': short_form = '\\'; break;
        case '\b': short_form = 'b'; break;
        case '\t': short_form = 't'; break;
        case '\n': short_form = 'n'; break;
        case '\f': short_form = 'f'; break;
        case '\r': short_form = 'r'; break;
        default: put_unit(out, c); continue;
        }
        out[0] = '\\';
        out[1] = short_form;
        out += 2;
    }
    return out;
}

// A text this long is escaped in slices on several threads: a document's view is ~45 MB, which
// one thread takes a tenth of a second over, counted and written.
constexpr std::size_t parallel_bytes = std::size_t { 8 } << 20;

// The text cut into slices of whole sequences, one per thread.
std::vector<char const*> slice_ends(std::string const& text)
{
    std::size_t const threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<char const*> ends;
    char const* const end = text.data() + text.size();
    for (std::size_t i = 1; i < threads; ++i) {
        char const* at = text.data() + text.size() * i / threads;
        while (at < end && (static_cast<unsigned char>(*at) & 0xC0) == 0x80)
            ++at;
        ends.push_back(at);
    }
    ends.push_back(end);
    return ends;
}

// A valid text's slices (one, or one per thread for a long text) and their escaped sizes.
struct Slices {
    bool valid = true;
    std::vector<char const*> ends;
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
};

Slices measure(std::string const& text)
{
    Slices slices;
    if (text.size() < parallel_bytes) {
        slices.valid = storage::is_valid_utf8(text);
        slices.ends.push_back(text.data() + text.size());
    } else {
        // Slices begin at a sequence's first byte, so the text is valid when each slice is.
        slices.ends = slice_ends(text);
    }
    auto const count = slices.ends.size();
    slices.sizes.assign(count, 0);
    std::vector<char> valid(count, 1);
    on_threads(count, [&](std::size_t i) {
        char const* begin = i == 0 ? text.data() : slices.ends[i - 1];
        if (count > 1 && !storage::is_valid_utf8(std::string_view(begin, static_cast<std::size_t>(slices.ends[i] - begin))))
            valid[i] = 0;
        else
            slices.sizes[i] = escaped_size(begin, slices.ends[i]);
    });
    for (std::size_t i = 0; i < count; ++i) {
        slices.valid = slices.valid && valid[i] != 0;
        slices.total += slices.sizes[i];
    }
    return slices;
}

// A string in double quotes, in ASCII: a client decodes a body of ASCII several times faster
// than one with multi-byte text (a JavaScript engine keeps it one byte per character), which
// for a document's view of tens of megabytes is a fifth of a second. Text that is not valid UTF-8
// takes the library's road, which replaces the bad bytes.
void write_string(std::string& out, std::string const& text)
{
    auto const slices = measure(text);
    if (!slices.valid) {
        out += library_text(Json(text));
        return;
    }
    out.push_back('"');
    std::vector<std::size_t> offsets(slices.ends.size(), out.size());
    for (std::size_t i = 1; i < offsets.size(); ++i)
        offsets[i] = offsets[i - 1] + slices.sizes[i - 1];
    out.resize(out.size() + slices.total);
    on_threads(slices.ends.size(), [&](std::size_t i) {
        escape_into(out.data() + offsets[i], i == 0 ? text.data() : slices.ends[i - 1], slices.ends[i]);
    });
    out.push_back('"');
}

std::size_t string_size(std::string const& text)
{
    auto const slices = measure(text);
    return slices.valid ? slices.total + 2 : library_text(Json(text)).size();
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
