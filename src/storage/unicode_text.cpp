/*
 * Decodes, checks, re-encodes and measures UTF-8 text one code point at a time, with
 * decode_utf8_at as the one decoder that the other functions loop over. Validation skips ASCII
 * runs eight bytes at a time and hands each non-ASCII position to the decoder. The lossy
 * conversion decodes each sequence to its code point or U+FFFD and encodes the result again, but
 * only after validation has failed. path_text runs that lossy conversion on a filesystem path's
 * native form.
 */
#include "storage/unicode_text.h"

#include <cstdint>
#include <cstring>

namespace vd::storage {

DecodedCodePoint decode_utf8_at(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byte(at);
    if (lead < 0x80)
        return { lead, 1, true };

    // Table 3-7 of the Unicode standard: the well-formed byte sequences.
    std::size_t length = 0;
    // The allowed range of the second byte. It is narrowed for four lead bytes: E0 and F0 reject
    // overlong forms, ED rejects surrogates, and F4 rejects values above U+10FFFF, all at the
    // second byte.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            second_low = 0xA0;
        else if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            second_low = 0x90;
        else if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5 to FF cannot start a sequence, so each is replaced on
        // its own with length 1.
        return { U'\uFFFD', 1, false };
    }

    for (std::size_t k = 1; k < length; ++k) {
        // A sequence that is cut off by the end of the text, or by an out-of-range byte, ends
        // after the k bytes already accepted. A lone E6 96 at the end yields one U+FFFD of length
        // 2. ED A0 80 yields three replacements, because A0 is already out of range after ED.
        if (at + k >= text.size())
            return { U'\uFFFD', k, false };
        unsigned char const low = k == 1 ? second_low : 0x80;
        unsigned char const high = k == 1 ? second_high : 0xBF;
        unsigned char const next = byte(at + k);
        if (next < low || next > high)
            return { U'\uFFFD', k, false };
        // Each continuation byte adds six bits. For C3 A9, the lead gives 0x03, and then (0x03 <<
        // 6) | 0x29 = 0xE9.
        value = (value << 6) | (next & 0x3F);
    }
    return { value, length, true };
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        // A stored document is mostly ASCII: its runs are passed eight bytes at a time, which
        // made this check the costliest step of reading a document.
        while (at + 8 <= text.size()) {
            std::uint64_t chunk = 0;
            std::memcpy(&chunk, text.data() + at, sizeof chunk);
            // Any byte with its top bit set ends the fast path. Decoding then resumes at the
            // chunk's first byte, and the decoder takes the ASCII bytes before the offending one
            // singly.
            if (chunk & 0x8080808080808080ULL)
                break;
            at += 8;
        }
        if (at == text.size())
            break;
        auto decoded = decode_utf8_at(text, at);
        if (!decoded.valid)
            return false;
        at += decoded.length;
    }
    return true;
}

std::u32string decode_utf8_lossy(std::string_view text)
{
    std::u32string result;
    // Every code point uses at least one byte, so the byte count bounds the number of code points.
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = decode_utf8_at(text, at);
        result.push_back(decoded.value);
        at += decoded.length;
    }
    return result;
}

std::string encode_utf8(std::u32string_view text)
{
    std::string result;
    // This is only a lower bound, since non-ASCII code points take two to four bytes.
    result.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes carry 11 bits. U+00E9 becomes 0xC0 | 0x03 = C3 and 0x80 | 0x29 = A9.
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (c >> 12)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (c >> 18)));
            result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return result;
}

std::string to_utf8_lossy(std::string_view bytes)
{
    // Valid bytes are copied unchanged, which skips the decode and re-encode round trip.
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    return encode_utf8(decode_utf8_lossy(bytes));
}

bool is_unicode_white_space(char32_t c)
{
    // PropList.txt, White_Space.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

std::size_t utf8_prefix_length(std::string_view text, std::size_t limit)
{
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = decode_utf8_at(text, at);
        // The loop stops before the first code point that would cross the limit. For "aé" (61 C3
        // A9) with limit 2 the result is 1, and with limit 0 it is 0. An ill-formed sequence
        // counts with its replaced length.
        if (at + decoded.length > limit)
            break;
        at += decoded.length;
        end = at;
    }
    return end;
}

}

namespace vd {

std::string path_text(std::filesystem::path const& path) { return storage::to_utf8_lossy(path.native()); }

}
