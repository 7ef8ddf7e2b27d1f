/*
 * Tests the WebSocket helpers against fixed expectations: the SHA-1 digest and handshake accept
 * key, the reader's joining of masked client frames under different feed sizes, its faults for
 * frames a browser must not send, and the writer's length forms. client_frame builds frames the
 * way a client masks them, and read_all drives a Reader, flattening each message to
 * "opcode:payload" and appending the fault last, so a whole stream compares as one vector of
 * strings.
 */
#include "shell/websocket.h"

#include <gtest/gtest.h>

#include <cstring>

#include <vector>

namespace vd::websocket {
namespace {

// Lowercase hex of each byte, high nibble first; going through unsigned char keeps bytes above
// 0x7F from indexing with a negative value. Example: byte 0xE8 gives "e8".
std::string hex(std::string_view bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// A frame as a browser sends it: masked, with the length in its shortest form unless told.
std::string client_frame(std::uint8_t first_byte, std::string_view payload, int length_form = 0)
{
    std::string out;
    out.push_back(static_cast<char>(first_byte));
    auto const length = payload.size();
    // A length_form of 0 picks the shortest form: under 126 uses the 7-bit field, up to 0xFFFF
    // uses marker 126 and 16 bits, anything larger marker 127 and 64 bits; passing 16 or 64 forces
    // a longer form, and any other value except 7 takes the 64-bit branch.
    int form = length_form != 0 ? length_form : (length < 126 ? 7 : length <= 0xFFFF ? 16 : 64);
    if (form == 7) {
        // The 0x80 bit marks the frame as masked; the length sits in the low seven bits.
        out.push_back(static_cast<char>(0x80 | length));
    } else if (form == 16) {
        out.push_back(static_cast<char>(0x80 | 126));
        // Big-endian: a 300-byte payload pushes 0x01 then 0x2C.
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(length & 0xFF));
    } else {
        out.push_back(static_cast<char>(0x80 | 127));
        // Eight bytes, most significant first, so 70000 becomes 00 00 00 00 00 01 11 70.
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((std::uint64_t(length) >> shift) & 0xFF));
    }
    unsigned char const mask[4] = { 0x37, 0xFA, 0x21, 0x3D };
    out.append(reinterpret_cast<char const*>(mask), 4);
    // Each payload byte is XORed with mask byte i mod 4, so the reader has to undo the same
    // four-byte cycle to get the text back.
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(static_cast<char>(payload[i] ^ mask[i & 3]));
    return out;
}

// Every message the reader yields for `bytes` fed in pieces of `step`, then its fault if any.
std::vector<std::string> read_all(std::string const& bytes, std::size_t step, std::size_t max_message = 1 << 20)
{
    // Feeding slices of `step` bytes and draining next() after each slice checks that a message
    // split across feeds comes out once, whole; a step as large as the stream feeds everything at
    // once.
    Reader reader(max_message);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        reader.feed(std::string_view(bytes).substr(at, step));
        while (auto message = reader.next())
            out.push_back(std::to_string(static_cast<int>(message->opcode)) + ":" + message->payload);
    }
    // The fault goes after all messages, so tests that look at out.back() see it, and a stream
    // without a fault ends on its last message.
    if (reader.fault())
        out.push_back("fault " + std::to_string(reader.fault()->code) + " " + reader.fault()->reason);
    return out;
}

TEST(WebSocket, Sha1AndTheHandshakeAcceptKey)
{
    EXPECT_EQ(hex(sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes: the length no longer fits the first block.
    EXPECT_EQ(hex(sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // 1024 bytes counting 0 to 255 four times, which spans many 64-byte blocks.
    std::string kilobyte;
    for (int i = 0; i < 1024; ++i)
        kilobyte.push_back(static_cast<char>(i & 0xFF));
    EXPECT_EQ(hex(sha1(kilobyte)), "5b00669c480d5cffbdfa8bdba99561160f2d1b77");

    // These pairs check accept_key from client key to header value, not only the digest.
    EXPECT_EQ(accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(accept_key("x3JJHMbDL1EzLkh9GBhXDw=="), "HSmrc0sMlYUkAGmm5OPpG2HaGWk=");
}

TEST(WebSocket, ReaderJoinsFramesHoweverTheBytesArrive)
{
    // 300 bytes needs the 16-bit length form and 70000 the 64-bit one, so the stream crosses each
    // length branch of the reader.
    std::string const long_text(300, 'm');
    std::string const longer_text(70000, 'L');
    std::string const stream = client_frame(0x81, "hello") + client_frame(0x81, "") + client_frame(0x81, long_text)
        + client_frame(0x82, longer_text)
        // A fragmented message with a ping between its pieces: the ping comes out first.
        + client_frame(0x01, "frag") + client_frame(0x89, "p") + client_frame(0x00, "men") + client_frame(0x80, "ted")
        // The long length forms are accepted even where a shorter one would do.
        + client_frame(0x81, "wide", 16) + client_frame(0x81, "wider", 64) + client_frame(0x88, std::string("\x03\xE8", 2));
    // The empty text frame still yields "1:", and the three fragments come out after the ping as
    // one message carrying the first fragment's opcode.
    std::vector<std::string> const expected {
        "1:hello", "1:", "1:" + long_text, "2:" + longer_text, "9:p", "1:fragmented", "1:wide", "1:wider",
        "8:" + std::string("\x03\xE8", 2),
    };
    // Steps of 1 and 3 split headers, mask keys and payloads at every offset; 4096 cuts the
    // 70000-byte frame across many feeds.
    for (std::size_t step : { stream.size(), std::size_t(1), std::size_t(3), std::size_t(4096) })
        EXPECT_EQ(read_all(stream, step), expected) << "step " << step;
}

TEST(WebSocket, ReaderRefusesFramesABrowserMustNotSend)
{
    std::string unmasked = client_frame(0x81, "hi");
    // Clearing the top bit of the second byte drops the mask flag while the mask key and masked
    // bytes stay in place.
    unmasked[1] = static_cast<char>(unmasked[1] & 0x7F);
    std::string huge_length = client_frame(0x81, "", 64);
    // In the 64-bit form of an empty payload, setting the first of the eight length bytes to 0x80
    // gives a length with its top bit set.
    huge_length[2] = static_cast<char>(0x80);
    struct Case {
        char const* name;
        std::string bytes;
        std::size_t max_message;
        char const* fault;
    };
    Case const cases[] = {
        { "unmasked", unmasked, 100, "fault 1002 client frames must be masked" },
        { "reserved bit", client_frame(0xC1, "x"), 100, "fault 1002 reserved bits are set" },
        { "unknown opcode", client_frame(0x83, "x"), 100, "fault 1002 unknown opcode" },
        { "long ping", client_frame(0x89, std::string(126, 'p')), 1000, "fault 1002 control frames must be whole and at most 125 bytes" },
        { "fragmented ping", client_frame(0x09, "p"), 100, "fault 1002 control frames must be whole and at most 125 bytes" },
        { "stray continuation", client_frame(0x80, "x"), 100, "fault 1002 a continuation frame without a message" },
        { "message inside a message", client_frame(0x01, "a") + client_frame(0x81, "b"), 100, "fault 1002 a new message before the fragmented one ended" },
        { "too big", client_frame(0x81, std::string(11, 'x')), 10, "fault 1009 the message is too big" },
        { "too big once joined", client_frame(0x01, std::string(6, 'x')) + client_frame(0x80, std::string(5, 'x')), 10, "fault 1009 the message is too big" },
        { "length with the top bit", huge_length, 100, "fault 1002 the frame length is out of range" },
    };
    for (auto const& c : cases) {
        // A valid frame after the fault must not come out: the connection is over.
        auto out = read_all(c.bytes + client_frame(0x81, "after"), 1, c.max_message);
        ASSERT_FALSE(out.empty()) << c.name;
        EXPECT_EQ(out.back(), c.fault) << c.name;
        for (auto const& line : out)
            EXPECT_NE(line, "1:after") << c.name;
    }
    // The size is refused from the header alone, before the payload arrives.
    Reader reader(10);
    // The first 8 bytes are the two head bytes, the 16-bit length and the mask key, with no
    // payload, so the fault must come from the declared length alone.
    reader.feed(client_frame(0x81, std::string(1000, 'x')).substr(0, 8));
    EXPECT_FALSE(reader.next());
    ASSERT_TRUE(reader.fault());
    EXPECT_EQ(reader.fault()->code, message_too_big);
}

TEST(WebSocket, WriterUsesTheShortestLengthForm)
{
    struct Case {
        std::size_t length;
        char const* header;
    };
    // Lengths on each side of 125/126 and 65535/65536, where the writer changes form; server
    // frames carry no mask bit, so the second byte is the bare length or marker.
    Case const cases[] = {
        { 0, "8100" },
        { 125, "817d" },
        { 126, "817e007e" },
        { 65535, "817effff" },
        { 65536, "817f0000000000010000" },
    };
    for (auto const& c : cases) {
        auto out = frame(Opcode::text, std::string(c.length, 'z'));
        // Each pair of hex characters is one byte, so half the string's length is the header size.
        auto header_size = std::strlen(c.header) / 2;
        EXPECT_EQ(hex(out.substr(0, header_size)), c.header) << c.length;
        EXPECT_EQ(out.size(), header_size + c.length) << c.length;
        // A head sent apart from its payload is the same bytes.
        EXPECT_EQ(frame_head(Opcode::text, c.length), out.substr(0, header_size)) << c.length;
    }
    EXPECT_EQ(hex(close_frame(1000)), "880203e8");
    // A 200-byte reason is cut so the payload, two code bytes plus reason, totals 125, the
    // control-frame limit; 7d in the head is that 125.
    auto closing = close_frame(protocol_error, std::string(200, 'r'));
    EXPECT_EQ(hex(closing.substr(0, 4)), "887d03ea");
    EXPECT_EQ(closing.size(), 2 + 125u);
}

}
}
