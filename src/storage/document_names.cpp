/*
 * Builds and checks document file names: check_document_file_name decides whether a name is
 * acceptable, document_stem turns a free-form name into a stem, and the candidate and unique-name
 * functions number that stem until a name is free in a folder. Text work happens on UTF-32 code
 * points decoded from UTF-8, so trims and the 80-character cut never split a character, and the
 * byte cap cuts the UTF-8 at a code point. Later stem steps repair what earlier ones can leave,
 * such as a dot left at the end by a cut.
 */
#include "storage/document_names.h"

#include "common/quoted_input.h"
#include "storage/unicode_text.h"

#include <array>
#include <cassert>

#include <sys/stat.h>

namespace vd {

using storage::decode_utf8_lossy;
using storage::encode_utf8;
using storage::is_unicode_white_space;

namespace {

// C0 controls below 0x20 and the range from DEL through the C1 controls; U+00A0 and above pass.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_forbidden_char(char32_t c)
{
    switch (c) {
    case U'<':
    case U'>':
    case U':':
    case U'/':
    case U'\\':
    case U'|':
    case U'?':
    case U'*':
    case U'"':
        return true;
    default:
        return is_control(c);
    }
}

// Only the part before the first dot counts, with trailing spaces dropped and ASCII folded to
// upper case: "Nul  .x.y" gives "NUL" and is a device, while " nul" keeps its leading space and is
// not.
bool is_device_name(std::string_view text)
{
    std::string part(text.substr(0, text.find('.')));
    while (!part.empty() && part.back() == ' ')
        part.pop_back();
    for (char& c : part) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (part.size() == 3)
        return part == "CON" || part == "PRN" || part == "AUX" || part == "NUL";
    if (part.size() == 4) {
        std::string_view const prefix = std::string_view(part).substr(0, 3);
        // Only digits 1 to 9 may follow COM or LPT, so COM0 is no device and COM10, five
        // characters long, never reaches this test.
        return (prefix == "COM" || prefix == "LPT") && part[3] >= '1' && part[3] <= '9';
    }
    return false;
}

void trim_white_space(std::u32string& text)
{
    std::size_t begin = 0;
    while (begin < text.size() && is_unicode_white_space(text[begin]))
        ++begin;
    std::size_t end = text.size();
    while (end > begin && is_unicode_white_space(text[end - 1]))
        --end;
    // An all-white text ends up empty, since begin runs to the end and end stops there.
    text = text.substr(begin, end - begin);
}

void trim_trailing_white_space(std::u32string& text)
{
    while (!text.empty() && is_unicode_white_space(text.back()))
        text.pop_back();
}

// Removes trailing dots, and the white space they leave at the end, until neither is left: a
// stem ending in "." would make ".." before "vdraw".
void remove_trailing_dots(std::u32string& text)
{
    // The outer loop repeats because trimming blanks can expose another dot: "a. . ." loses the
    // final dot, then the blank, then the next dot, until "a" is left.
    while (!text.empty() && text.back() == U'.') {
        while (!text.empty() && text.back() == U'.')
            text.pop_back();
        trim_trailing_white_space(text);
    }
}

void collapse_dot_runs(std::u32string& text)
{
    std::u32string result;
    result.reserve(text.size());
    // Keeps only the first dot of each run, so "v1..2" becomes "v1.2"; single dots stay where they
    // are.
    for (char32_t c : text) {
        if (c == U'.' && !result.empty() && result.back() == U'.')
            continue;
        result.push_back(c);
    }
    text = std::move(result);
}

// The stem cut at a code point to at most `limit` UTF-8 bytes.
std::string cut_to_bytes(std::string_view stem, std::size_t limit)
{
    return std::string(stem.substr(0, storage::utf8_prefix_length(stem, limit)));
}

}

Status check_document_file_name(std::string_view name)
{
    // Every refusal gives the same message with the name quoted as given, so the message does not
    // say which rule failed.
    auto refuse = [&] { return make_error("不正なファイル名です: " + quoted_input(name)); };
    if (name.empty() || name.size() > max_document_file_name_bytes)
        return refuse();
    if (name.front() == '.')
        return refuse();
    // The explicit length 3 keeps the NUL inside the set; a plain literal would end at it.
    if (name.find_first_of(std::string_view("\0/\\", 3)) != std::string_view::npos)
        return refuse();
    if (name.find("..") != std::string_view::npos)
        return refuse();
    // The ending is matched byte for byte, so upper-case or longer endings are refused.
    if (!name.ends_with(document_extension))
        return refuse();
    if (!storage::is_valid_utf8(name))
        return refuse();
    // This runs after the UTF-8 test, so the lossy decode inside it only sees well-formed text.
    if (is_forbidden_file_name(name))
        return refuse();
    return ok_status();
}

bool is_forbidden_file_name(std::string_view text)
{
    // A forbidden character anywhere refuses the text before the device test, which looks only at
    // the bytes before the first dot.
    for (char32_t c : decode_utf8_lossy(text)) {
        if (is_forbidden_char(c))
            return true;
    }
    return is_device_name(text);
}

std::string replace_forbidden_chars(std::string_view name)
{
    std::u32string text = decode_utf8_lossy(name);
    for (char32_t& c : text) {
        if (is_forbidden_char(c))
            c = U'-';
    }
    return encode_utf8(text);
}

std::string document_stem(std::string_view name)
{
    // Steps 1 to 5.
    std::u32string text = decode_utf8_lossy(replace_forbidden_chars(name));
    // Trimming runs after replacement, so a tab or U+0085 has already become "-" and stays: " \t "
    // gives "-".
    trim_white_space(text);
    // The plain rule removes leading dots and trims once; repeating until no dot leads (". . a")
    // changes only names whose file name the check would refuse.
    while (!text.empty() && text.front() == U'.') {
        while (!text.empty() && text.front() == U'.')
            text.erase(0, 1);
        trim_white_space(text);
    }
    // The 80-character cut comes before the dot steps, so a cut that ends on a dot is still
    // cleaned: 79 "a" then ".b" is cut to end in "." and loses it.
    if (text.size() > max_document_stem_characters)
        text.resize(max_document_stem_characters);

    // Dots that would make ".." in the file name.
    collapse_dot_runs(text);
    remove_trailing_dots(text);

    // Step 6, with "-document" put before the first dot ("COM1.txt" must not
    // keep "COM1" before its first dot). Without a dot this is a plain append.
    std::string stem = encode_utf8(text);
    if (is_forbidden_file_name(stem)) {
        std::size_t const dot = stem.find('.');
        stem.insert(dot == std::string::npos ? stem.size() : dot, "-document");
    }

    // The stem and ".vdraw.json" fit 200 bytes.
    if (stem.size() > max_document_stem_bytes) {
        // The byte cap can leave a dot at the end again, so trailing dots go once more; 80
        // three-byte characters (240 bytes) cut to 189 bytes keep 63.
        text = decode_utf8_lossy(cut_to_bytes(stem, max_document_stem_bytes));
        remove_trailing_dots(text);
        stem = encode_utf8(text);
    }

    // Step 7.
    if (stem.empty())
        return std::string(untitled_stem);
    return stem;
}

std::string document_file_name_candidate(std::string_view stem, std::uint64_t n)
{
    assert(n >= 1 && "candidate numbers start at 1");
    if (n == 1)
        return std::string(stem) + std::string(document_extension);
    std::string const suffix = " " + std::to_string(n);
    // Bytes left for the stem after the blank, the number and the ending: for n = 2 it is 200 - 11
    // - 2 = 187, so a 189-byte stem of three-byte characters drops to 62 of them (186 bytes).
    std::size_t const budget = max_document_file_name_bytes - document_extension.size() - suffix.size();
    std::string cut = stem.size() > budget ? cut_to_bytes(stem, budget) : std::string(stem);
    return cut + suffix + std::string(document_extension);
}

NumberedFileName unique_document_file_name_from(std::filesystem::path const& folder, std::string_view stem,
    std::optional<std::string_view> current, std::uint64_t first)
{
    // Numbers go upward with no bound; the loop ends only when a candidate equals the current name
    // or lstat fails for it.
    for (std::uint64_t n = first;; ++n) {
        std::string candidate = document_file_name_candidate(stem, n);
        // The document's own name counts as free even though its file exists, so a name that maps
        // to itself is kept.
        if (current && candidate == *current)
            return { std::move(candidate), n };
        struct stat info {};
        // lstat does not follow links, so a dangling link or a folder under that name counts as
        // taken; any lstat failure counts as free.
        if (::lstat((folder / candidate).c_str(), &info) != 0)
            return { std::move(candidate), n };
    }
}

std::string unique_document_file_name(std::filesystem::path const& folder, std::string_view stem,
    std::optional<std::string_view> current)
{
    return unique_document_file_name_from(folder, stem, current, 1).file_name;
}

}
