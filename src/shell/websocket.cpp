/*
 * Implements the server side of WebSocket framing: the handshake accept key, a Reader that turns
 * masked client frames into whole messages, and writers of unmasked server frames. Reader::next
 * parses m_buffer from m_offset and returns one message per call, or nullopt when bytes run short
 * or a frame breaks the rules. fail stores the close code and reason in m_fault and discards the
 * buffer; after that next returns nothing. Fragmented data messages gather in m_fragments, with
 * m_max_message bounding their total size.
 */
#include "shell/websocket.h"

#include "common/base64.h"

#include <array>
#include <cstring>

namespace vd::websocket {

namespace {

// Appended to the client's key before hashing, as the handshake requires.
constexpr std::string_view handshake_guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Called only with 1, 5 and 30, so the right shift never reaches 32.
std::uint32_t rotl(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

// Values not listed, including reserved opcodes, fall through the switch to false.
bool known(std::uint8_t opcode)
{
    switch (static_cast<Opcode>(opcode)) {
    case Opcode::continuation:
    case Opcode::text:
    case Opcode::binary:
    case Opcode::close:
    case Opcode::ping:
    case Opcode::pong:
        return true;
    }
    return false;
}

}

// Pads with 0x80, zeros up to 56 mod 64, then the 64-bit big-endian bit length, and hashes each
// 64-byte block; a 60-byte input becomes 128 bytes. The result is the 20-byte raw digest.
std::string sha1(std::string_view bytes)
{
    std::array<std::uint32_t, 5> h { 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0 };
    std::string padded(bytes);
    padded.push_back(static_cast<char>(0x80));
    while (padded.size() % 64 != 56)
        padded.push_back('\0');
    std::uint64_t const bit_length = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (int shift = 56; shift >= 0; shift -= 8)
        padded.push_back(static_cast<char>((bit_length >> shift) & 0xFF));

    for (std::size_t block = 0; block < padded.size(); block += 64) {
        std::array<std::uint32_t, 80> w {};
        for (int i = 0; i < 16; ++i) {
            auto const* p = reinterpret_cast<unsigned char const*>(padded.data() + block + 4 * i);
            w[i] = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
        }
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        auto [a, b, c, d, e] = h;
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            auto next = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = next;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::string digest;
    for (auto word : h)
        for (int shift = 24; shift >= 0; shift -= 8)
            digest.push_back(static_cast<char>((word >> shift) & 0xFF));
    return digest;
}

std::string accept_key(std::string_view client_key)
{
    std::string joined(client_key);
    joined.append(handshake_guid);
    // The raw digest bytes, not hex text, are what gets base64-encoded.
    return base64_encode(std::string_view(sha1(joined)));
}

std::optional<Message> Reader::fail(std::uint16_t code, std::string reason)
{
    m_fault = Fault { code, std::move(reason) };
    m_buffer.clear();
    m_offset = 0;
    return std::nullopt;
}

std::optional<Message> Reader::next()
{
    while (!m_fault) {
        // Needs the two fixed header bytes; a partial frame returns nullopt and stays buffered for
        // the next call.
        auto const available = m_buffer.size() - m_offset;
        if (available < 2)
            return std::nullopt;
        auto const* p = reinterpret_cast<unsigned char const*>(m_buffer.data() + m_offset);
        bool const fin = (p[0] & 0x80) != 0;
        std::uint8_t const opcode = p[0] & 0x0F;
        if ((p[0] & 0x70) != 0)
            return fail(protocol_error, "reserved bits are set");
        if (!known(opcode))
            return fail(protocol_error, "unknown opcode");
        if ((p[1] & 0x80) == 0)
            return fail(protocol_error, "client frames must be masked");
        bool const control = (opcode & 0x8) != 0;

        std::size_t header = 2;
        // 0 to 125 is the length itself; 126 means a 16-bit length follows and 127 a 64-bit one.
        // E.g. 0x81 0xFE 0x01 0x00 opens a final masked text frame of 256 bytes.
        std::uint64_t length = p[1] & 0x7F;
        if (length == 126) {
            if (available < 4)
                return std::nullopt;
            length = (std::uint64_t(p[2]) << 8) | p[3];
            header = 4;
        } else if (length == 127) {
            if (available < 10)
                return std::nullopt;
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = (length << 8) | p[i];
            // Refusing a set top bit also keeps header + length from overflowing in the checks
            // below.
            if (length >> 63)
                return fail(protocol_error, "the frame length is out of range");
            header = 10;
        }
        if (control && (!fin || length > 125))
            return fail(protocol_error, "control frames must be whole and at most 125 bytes");
        // The limit counts bytes already gathered, so fragments are bounded as one message; the
        // min keeps the subtraction from wrapping. E.g. limit 100 with 60 gathered refuses a
        // 50-byte frame.
        if (!control && length > m_max_message - std::min(m_fragments.size(), m_max_message))
            return fail(message_too_big, "the message is too big");
        // The four mask bytes follow the length field and count as header.
        header += 4;
        if (available < header + length)
            return std::nullopt;

        std::array<unsigned char, 4> mask;
        std::memcpy(mask.data(), p + header - 4, 4);
        std::string payload;
        if (m_offset == 0 && header + length == m_buffer.size()) {
            // The frame is all that was read (a large message usually is): its bytes are moved
            // down in place rather than copied to a new block the size of the message.
            payload = std::move(m_buffer);
            payload.erase(0, header);
            m_buffer.clear();
        } else {
            payload.assign(reinterpret_cast<char const*>(p + header), static_cast<std::size_t>(length));
            m_offset += header + static_cast<std::size_t>(length);
        }
        // Each byte is XORed with the mask byte at its position modulo 4.
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(payload[i] ^ mask[i & 3]);
        if (m_offset == m_buffer.size()) {
            m_buffer.clear();
            m_offset = 0;
        } else if (m_offset > (std::size_t(1) << 16)) {
            m_buffer.erase(0, m_offset);
            m_offset = 0;
        }

        auto op = static_cast<Opcode>(opcode);
        // Control frames may arrive between fragments and return without disturbing the message
        // being gathered.
        if (control)
            return Message { op, std::move(payload) };
        if (op == Opcode::continuation) {
            if (!m_fragmented)
                return fail(protocol_error, "a continuation frame without a message");
            m_fragments.append(payload);
            // A non-final continuation loops on to the next frame within this same call.
            if (!fin)
                continue;
            Message whole { *m_fragmented, std::move(m_fragments) };
            m_fragmented.reset();
            m_fragments.clear();
            return whole;
        }
        if (m_fragmented)
            return fail(protocol_error, "a new message before the fragmented one ended");
        if (fin)
            return Message { op, std::move(payload) };
        // A first fragment starts the message; its opcode becomes the whole message's opcode.
        m_fragmented = op;
        m_fragments = std::move(payload);
    }
    return std::nullopt;
}

std::string frame(Opcode opcode, std::string_view payload)
{
    std::string out = frame_head(opcode, payload.size());
    out.reserve(out.size() + payload.size());
    out.append(payload);
    return out;
}

std::string frame_head(Opcode opcode, std::uint64_t length)
{
    std::string out;
    out.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
    // Server frames are always final and unmasked; the length takes 1, 3 or 9 bytes, e.g. 300 is
    // written as 126, 0x01, 0x2C.
    if (length < 126) {
        out.push_back(static_cast<char>(length));
    } else if (length <= 0xFFFF) {
        out.push_back(static_cast<char>(126));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(length & 0xFF));
    } else {
        out.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((length >> shift) & 0xFF));
    }
    return out;
}

std::string close_frame(std::uint16_t code, std::string_view reason)
{
    std::string payload;
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    // A close payload holds at most 125 bytes, two of them for the code, so the reason is cut at
    // 123 bytes.
    payload.append(reason.substr(0, 123));
    return frame(Opcode::close, payload);
}

}
