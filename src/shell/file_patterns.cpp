/*
 * Builds a case-blind glob for an extension. Each ASCII letter becomes a bracket pair, lower case
 * first, and every other byte is copied as it is: "Mp4" gives "*.[mM][pP]4".
 */
#include "shell/file_patterns.h"

namespace vd {

std::string extension_pattern(std::string_view extension)
{
    std::string pattern = "*.";
    for (char const c : extension) {
        bool const lower = c >= 'a' && c <= 'z';
        bool const upper = c >= 'A' && c <= 'Z';
        if (lower || upper) {
            char const other = static_cast<char>(lower ? c - 'a' + 'A' : c - 'A' + 'a');
            pattern += '[';
            pattern += lower ? c : other;
            pattern += lower ? other : c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

}
