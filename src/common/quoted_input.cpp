#include "common/quoted_input.h"

namespace vd {

std::string quoted_input(std::string_view text)
{
    std::size_t end = 0;
    for (std::size_t taken = 0; end < text.size() && taken < max_quoted_characters; ++taken) {
        ++end;
        // Continuation bytes belong to the character just started; a character has at most three,
        // so a run of stray ones in text that is not UTF-8 is cut too.
        for (int continued = 0; continued < 3 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++continued)
            ++end;
    }
    if (end == text.size())
        return std::string(text);
    return std::string(text.substr(0, end)) + "…";
}

}
