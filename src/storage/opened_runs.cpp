#include "storage/opened_runs.h"

#include "storage/unicode_text.h"

#include <cstdint>

namespace vd {

namespace {

// The page's rule: a run ends after an id whose hash falls on one in CUT_EVERY, or once its
// text reaches RUN_MAX_TEXT UTF-16 code units.
constexpr std::uint32_t CUT_EVERY = 64;
constexpr std::size_t RUN_MAX_TEXT = std::size_t { 1 } << 16;

// Calls `each` with the UTF-16 code units of the UTF-8 `text`.
template<typename Each>
void utf16_units(std::string_view text, Each&& each)
{
    for (std::size_t at = 0; at < text.size();) {
        auto const byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            each(static_cast<std::uint32_t>(byte));
            ++at;
            continue;
        }
        auto const decoded = storage::decode_utf8_at(text, at);
        at += decoded.length;
        auto const value = static_cast<std::uint32_t>(decoded.value);
        if (value < 0x10000) {
            each(value);
        } else {
            each(0xD800 + ((value - 0x10000) >> 10));
            each(0xDC00 + ((value - 0x10000) & 0x3FF));
        }
    }
}

std::size_t utf16_length(std::string_view text)
{
    std::size_t length = 0;
    for (auto c : text) {
        auto const byte = static_cast<unsigned char>(c);
        // A lead byte counts one unit, a four-byte sequence's two; continuation bytes none.
        if ((byte & 0xC0) != 0x80)
            length += byte >= 0xF0 ? 2 : 1;
    }
    return length;
}

bool cut_after(std::string_view id)
{
    std::uint32_t hash = 0x811c9dc5u;
    utf16_units(id, [&](std::uint32_t unit) { hash = (hash ^ unit) * 0x01000193u; });
    hash = (hash ^ (hash >> 16)) * 0x85ebca6bu;
    hash = (hash ^ (hash >> 13)) * 0xc2b2ae35u;
    return (hash ^ (hash >> 16)) % CUT_EVERY == 0;
}

constexpr std::uint32_t rotate_left(std::uint32_t value, int by) { return (value << by) | (value >> (32 - by)); }

struct Member {
    std::size_t start;
    std::size_t end;
    std::string_view id;
};

}

std::string run_check(std::string_view text)
{
    std::uint32_t a = 0x811c9dc5u;
    std::uint32_t b = 0x9e3779b9u;
    utf16_units(text, [&](std::uint32_t unit) {
        a = rotate_left((a ^ unit) * 0x01000193u, 15);
        b = rotate_left((b ^ unit) * 0x85ebca77u, 13);
    });
    static constexpr char hex[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 0; i < 8; ++i) {
        out[7 - i] = hex[(a >> (4 * i)) & 15];
        out[15 - i] = hex[(b >> (4 * i)) & 15];
    }
    return out;
}

std::vector<OpenedRun> opened_runs(std::string_view text)
{
    // Written with two-space indents, the nodes record opens on a line of its own at the top
    // level, each node's id starts a line indented four spaces (its own lines go deeper, and no
    // string holds a raw line break), and the record closes on a line indented two.
    static constexpr std::string_view open = "\n  \"nodes\": {\n";
    static constexpr std::string_view between = ",\n    \"";
    auto const opened = text.find(open);
    if (opened == std::string_view::npos)
        return {};
    auto const begin = opened + open.size();
    auto const end = text.find("\n  }", begin);
    if (end == std::string_view::npos)
        return {};
    std::vector<Member> members;
    for (std::size_t at = begin;;) {
        if (text.substr(at, 5) != "    \"")
            return {};
        auto const id_end = text.find('"', at + 5);
        if (id_end == std::string_view::npos || id_end > end)
            return {};
        auto const id = text.substr(at + 5, id_end - at - 5);
        // An id JSON escapes is written otherwise than it reads: leave such files to the page.
        if (id.find('\\') != std::string_view::npos)
            return {};
        auto next = text.find(between, id_end);
        if (next == std::string_view::npos || next > end)
            next = end;
        members.push_back({ at, next, id });
        if (next == end)
            break;
        at = next + 2;
    }
    std::vector<OpenedRun> runs;
    std::size_t from = 0;
    std::size_t length = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        length += utf16_length(text.substr(members[i].start, members[i].end - members[i].start));
        if (i + 1 < members.size() && !cut_after(members[i].id) && length < RUN_MAX_TEXT)
            continue;
        auto const run = text.substr(members[from].start, members[i].end - members[from].start);
        runs.push_back({ std::string(members[from].id), i + 1 - from, run, run_check(run) });
        from = i + 1;
        length = 0;
    }
    return runs;
}

}
