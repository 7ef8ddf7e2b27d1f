// Summarises arbitrary bytes as a document file: read whole or in pieces of any size (the first
// byte chooses it), the outcome is the same, and a failure is always one of the page's texts.
// Never crashes or reads out of bounds on any input (the sanitizers watch).

#include "storage/summary_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::size_t const piece = data[0] % 16 + 1;
    std::string_view const text(reinterpret_cast<char const*>(data) + 1, size - 1);
    auto const whole = vd::summarize_document(text);
    std::size_t given = 0;
    auto read = vd::summarize_stream([&](char* buffer, std::size_t room) -> std::ptrdiff_t {
        std::size_t const n = std::min({ room, piece, text.size() - given });
        std::memcpy(buffer, text.data() + given, n);
        given += n;
        return static_cast<std::ptrdiff_t>(n);
    }, std::uint64_t(1) << 30);
    // A text that does not open an object is looked at only as far as its first 4 KiB when read.
    auto const first = text.find_first_not_of(" \t\r\n");
    bool const looked_at_whole = text.size() <= 4096 || (first != std::string_view::npos && text[first] == '{');
    if ((looked_at_whole && !(read.outcome == whole)) || read.read_failed || read.over_limit)
        std::abort();
    if (whole.summary && whole.failure)
        std::abort();
    if (whole.failure && *whole.failure != vd::not_json_text && *whole.failure != vd::not_utf8_text
        && !whole.failure->starts_with("文書の形式が正しくありません: "))
        std::abort();
    return 0;
}
