/*
 * Generates random bytes from the kernel, written as lowercase hex, and compares secrets without
 * stopping at the first differing byte.
 */
#include "common/secret.h"

#include <cerrno>
#include <sys/random.h>
#include <system_error>

namespace vd {

Result<std::string> random_hex(std::size_t count)
{
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        // getrandom may return fewer bytes than asked for, or fail with EINTR, so the loop keeps
        // asking until every byte is filled.
        auto got = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return make_error(std::error_code(errno, std::system_category()).message());
        }
        filled += static_cast<std::size_t>(got);
    }
    static char const digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (unsigned char byte : bytes) {
        // The high nibble is written first, so byte 0x3C becomes "3c".
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool same_secret(std::string_view given, std::string_view expected)
{
    // Only the lengths decide this early return, so its timing can reveal the length but not the
    // contents.
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

}
