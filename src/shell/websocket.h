#pragma once

// The server side of the WebSocket framing: the opening handshake's accept key, a reader of the
// frames a browser sends and a writer of the frames it gets. No sockets here; the test harness
// moves the bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vd::websocket {

enum class Opcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

/** Close codes the reader reports. */
inline constexpr std::uint16_t protocol_error = 1002;
inline constexpr std::uint16_t message_too_big = 1009;

/** The `Sec-WebSocket-Accept` value answering a client's `Sec-WebSocket-Key`. */
std::string accept_key(std::string_view client_key);

/** The SHA-1 digest of `bytes` (20 bytes); the handshake is its only use. */
std::string sha1(std::string_view bytes);

/** A whole message (fragments joined) or a control frame. */
struct Message {
    Opcode opcode;
    std::string payload;
};

/** Why the connection must close, with the code to send. */
struct Fault {
    std::uint16_t code;
    std::string reason;
};

/** Reads client frames from bytes as they arrive. */
class Reader {
public:
    /** Messages longer than `max_message` bytes are refused (the size counts joined fragments). */
    explicit Reader(std::size_t max_message)
        : m_max_message(max_message)
    {
    }

    void feed(std::string_view bytes) { m_buffer.append(bytes); }

    /**
     * The next complete message or control frame, or nothing while more bytes are needed or after
     * a fault. Once `fault()` is set the reader stays broken.
     */
    std::optional<Message> next();

    std::optional<Fault> const& fault() const { return m_fault; }

private:
    std::optional<Message> fail(std::uint16_t code, std::string reason);

    std::size_t m_max_message;
    std::string m_buffer;
    std::size_t m_offset { 0 };
    std::optional<Opcode> m_fragmented;
    std::string m_fragments;
    std::optional<Fault> m_fault;
};

/** One unmasked, final frame as a server sends it. */
std::string frame(Opcode opcode, std::string_view payload);

/** The head of such a frame whose payload is `length` bytes, for a payload sent on its own. */
std::string frame_head(Opcode opcode, std::uint64_t length);

/** A close frame with `code` and a reason (cut to what a control frame can carry). */
std::string close_frame(std::uint16_t code, std::string_view reason = {});

}
