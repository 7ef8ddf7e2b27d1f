/*
 * Encodes bytes as padded base64 and decodes it strictly. Both directions share kAlphabet, and
 * kValues is its inverse, built at compile time. Decoding works in stages. It first checks that
 * every symbol before the trailing "=" run is in the alphabet. It then checks the length and
 * padding. Finally it decodes whole groups of four and a partial last group, refusing set bits
 * that no output byte uses.
 */
#include "common/base64.h"

#include <array>

namespace vd {

static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// kValues maps each byte to its 6-bit value, or to -1 for any byte outside the alphabet, including
// '='.
static constexpr std::array<std::int8_t, 256> kValues = [] {
    std::array<std::int8_t, 256> values {};
    values.fill(-1);
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}();

std::string base64_encode(std::span<std::uint8_t const> bytes)
{
    std::string out;
    // Four symbols are reserved per started group of three bytes; for example, 5 bytes give (5 +
    // 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, and each 6-bit slice picks a symbol.
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t n = bytes[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        // Two leftover bytes give three symbols and one "=". For "fo" (0x66, 0x6F), n is 0x666F00,
        // and its top slices 25, 38 and 60 give "Zm8", so the result is "Zm8=".
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64_encode(std::string_view bytes)
{
    // The chars are reinterpreted as unsigned bytes, so a char above 127 encodes as its byte value
    // rather than a negative number.
    return base64_encode(std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
}

static Error invalid_symbol(std::size_t offset, unsigned char byte)
{
    // The byte is printed as a decimal number, so for example '=' appears as 61.
    return make_error("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    // Split off the padding: symbols first, then only "=".
    std::size_t symbols = text.size();
    // Only the trailing run of '=' counts as padding. An '=' anywhere earlier stays among the
    // symbols and fails the check below; "Zm=v" fails at offset 2.
    while (symbols > 0 && text[symbols - 1] == '=')
        --symbols;
    for (std::size_t i = 0; i < symbols; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (kValues[byte] < 0)
            return invalid_symbol(i, byte);
    }
    std::size_t padding = text.size() - symbols;
    std::size_t remainder = symbols % 4;
    // A single symbol holds only 6 bits, less than a byte, so one leftover symbol can never be
    // valid. "Z===" is refused here, and the message reports the full text size, 4.
    if (remainder == 1)
        return make_error("Invalid input length: " + std::to_string(text.size()));
    // Two leftover symbols need "==" and three need "="; a whole number of groups needs none.
    std::size_t expected_padding = remainder == 0 ? 0 : 4 - remainder;
    if (padding != expected_padding) {
        // When no padding is expected, the first '=' is reported as an invalid symbol, so "Zm9v="
        // gives symbol 61 at offset 4. Any other mismatch, such as "Zm8" or "Zm8==", is reported
        // as invalid padding.
        if (padding > expected_padding && expected_padding == 0 && padding > 0)
            return invalid_symbol(symbols, '=');
        return make_error("Invalid padding");
    }

    std::vector<std::uint8_t> out;
    out.reserve(symbols / 4 * 3 + 2);
    std::size_t i = 0;
    for (; i + 4 <= symbols; i += 4) {
        std::uint32_t n = (kValues[static_cast<unsigned char>(text[i])] << 18)
            | (kValues[static_cast<unsigned char>(text[i + 1])] << 12)
            | (kValues[static_cast<unsigned char>(text[i + 2])] << 6) | kValues[static_cast<unsigned char>(text[i + 3])];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }
    if (remainder > 0) {
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < remainder; ++k)
            n |= static_cast<std::uint32_t>(kValues[static_cast<unsigned char>(text[i + k])]) << (18 - 6 * k);
        // Bits below the last whole byte must be zero, or two texts would give the same bytes.
        std::uint32_t stray = remainder == 2 ? (n & 0xFFFF) : (n & 0xFF);
        // "Zh==" fails here: 'h' is 33, or 100001 in binary, and its low 1 bit lands inside the
        // masked 16 bits, so n & 0xFFFF is 0x1000, not zero.
        if (stray != 0)
            return make_error("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[i + remainder - 1]))
                + ", offset " + std::to_string(i + remainder - 1) + ".");
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (remainder == 3)
            out.push_back(static_cast<std::uint8_t>(n >> 8));
    }
    return out;
}

}
