#include "mcp/json_indent.h"

#include "common/large_buffer.h"

#include <cstring>

namespace vd {

namespace {

// Counts the text's bytes (Write false) or writes them into `out`, reserved to that count: a view
// of 100,000 shapes is ~45 MB, and a growing buffer copies it and faults on every fresh page.
template<bool Write>
std::size_t indent(std::string_view in, char* out)
{
    std::size_t size = 0;
    std::size_t depth = 0;
    auto put = [&](char const* bytes, std::size_t length) {
        if constexpr (Write)
            std::memcpy(out + size, bytes, length);
        size += length;
    };
    auto line = [&] {
        if constexpr (Write) {
            out[size] = '\n';
            std::memset(out + size + 1, ' ', depth * 2);
        }
        size += 1 + depth * 2;
    };
    char const* at = in.data();
    char const* const end = at + in.size();
    while (at < end) {
        char const c = *at;
        switch (c) {
        case '"': {
            // The string whole, up to its closing quote (one not escaped).
            char const* close = at + 1;
            for (;;) {
                close = static_cast<char const*>(std::memchr(close, '"', static_cast<std::size_t>(end - close)));
                if (close == nullptr) {
                    close = end;
                    break;
                }
                std::size_t backslashes = 0;
                while (close - backslashes > at + 1 && close[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\')
                    ++backslashes;
                if (backslashes % 2 == 0) {
                    ++close;
                    break;
                }
                ++close;
            }
            put(at, static_cast<std::size_t>(close - at));
            at = close;
            continue;
        }
        case '{':
        case '[':
            if (at + 1 < end && at[1] == (c == '{' ? '}' : ']')) {
                put(at, 2);
                at += 2;
                continue;
            }
            put(at, 1);
            ++depth;
            line();
            break;
        case '}':
        case ']':
            if (depth > 0)
                --depth;
            line();
            put(at, 1);
            break;
        case ',':
            put(at, 1);
            line();
            break;
        case ':':
            put(": ", 2);
            break;
        default: {
            // A number or a literal: up to the next structural character.
            char const* stop = at + 1;
            while (stop < end && *stop != ',' && *stop != '}' && *stop != ']' && *stop != ':' && *stop != '"' && *stop != '{' && *stop != '[')
                ++stop;
            put(at, static_cast<std::size_t>(stop - at));
            at = stop;
            continue;
        }
        }
        ++at;
    }
    return size;
}

}

std::string indent_json(std::string_view compact)
{
    std::size_t const size = indent<false>(compact, nullptr);
    std::string out;
    reserve_large(out, size);
    out.resize(size);
    indent<true>(compact, out.data());
    return out;
}

}
