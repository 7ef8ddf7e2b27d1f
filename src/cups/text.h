#pragma once

// Splitting and trimming the tools' output at Unicode white space.

#include <string>
#include <string_view>
#include <vector>

namespace vd::cups {

/** The text without leading and trailing white space (Unicode White_Space). */
std::string trim_white_space(std::string_view text);

/** The non-empty words between white space and any of `separators` (code points). */
std::vector<std::string> split_words(std::string_view text, std::u32string_view separators = {});

/** The lines of a text, split at "\n" with a "\r" before it dropped. */
std::vector<std::string> split_lines(std::string_view text);

}
