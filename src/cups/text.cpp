/*
 * Trims and splits the CUPS tools' output by decoding UTF-8 one code point at a time. This lets
 * Unicode white space act as a separator and never cuts a multi-byte character apart. Bytes that
 * fail to decode are kept as ordinary text, never treated as white space.
 */
#include "cups/text.h"

#include "storage/unicode_text.h"

namespace vd::cups {

std::string trim_white_space(std::string_view text)
{
    // begin starts past the end and end at zero, so empty or all-white text leaves begin >= end
    // and returns an empty string.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = storage::decode_utf8_at(text, at);
        if (!decoded.valid || !storage::is_unicode_white_space(decoded.value)) {
            begin = std::min(begin, at);
            // end moves past each kept code point only, so trailing white space is excluded: " a b
            // " gives begin 1, end 4, "a b".
            end = at + decoded.length;
        }
        at += decoded.length;
    }
    if (begin >= end)
        return {};
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> split_words(std::string_view text, std::u32string_view separators)
{
    std::vector<std::string> words;
    std::string word;
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = storage::decode_utf8_at(text, at);
        bool const splits = decoded.valid
            && (storage::is_unicode_white_space(decoded.value) || separators.find(decoded.value) != std::u32string_view::npos);
        if (splits) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word.append(text.substr(at, decoded.length));
        }
        at += decoded.length;
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

std::vector<std::string> split_lines(std::string_view text)
{
    std::vector<std::string> lines;
    // A final newline leaves the text empty and ends the loop, so "a\n" gives one line and "\r\n"
    // gives one empty line.
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}
