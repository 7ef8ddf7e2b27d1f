#pragma once

// How much of the clients' request bodies the endpoint holds at once. A body is read into memory
// whole (it is one JSON message), so each is capped, and the larger ones take turns: a handful
// of clients with the token cannot make the program hold gigabytes.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace vd {

/** A body longer than this is refused with 413: on its Content-Length, or once this much has arrived. */
inline constexpr std::uint64_t max_request_body_bytes = 64 * 1024 * 1024;

/**
 * A body up to this size is held without a turn. Such bodies are bounded by the connection cap
 * (256 × 64 KiB), and a small call (ping, a short tool call) never queues behind large ones.
 */
inline constexpr std::size_t small_request_body_bytes = 64 * 1024;

/** At most this many larger bodies are held at once, from their first bytes past the small size until their answer is built. */
inline constexpr std::size_t max_large_request_bodies = 4;

/** The turns for holding a large body; a request without one waits for one to be given back. */
class BodyTurns {
public:
    /** One turn, waited for when made and given back when destroyed. */
    class Turn {
    public:
        explicit Turn(BodyTurns& turns);
        ~Turn();
        Turn(Turn&& other) noexcept;
        Turn(Turn const&) = delete;
        Turn& operator=(Turn const&) = delete;
        Turn& operator=(Turn&&) = delete;

    private:
        BodyTurns* m_turns;
    };

    explicit BodyTurns(std::size_t count = max_large_request_bodies);

    /** The turns taken right now. */
    std::size_t taken() const;

private:
    void take();
    void give_back();

    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::size_t const m_count;
    std::size_t m_taken { 0 };
};

/** How reading a body ended. */
enum class BodyOutcome {
    Complete, // the whole body is in `bytes`
    TooLarge, // more than max_request_body_bytes arrived; reading stopped there
    Broken,   // the client sent a malformed body or went away
};

/** A body as read, with the turn it holds while it is large (kept until the answer is built). */
struct ReadBody {
    BodyOutcome outcome { BodyOutcome::Complete };
    std::string bytes;
    std::optional<BodyTurns::Turn> turn;
};

/**
 * Reads a body through `read`, which hands the receiver each piece as it arrives (and stops when
 * the receiver answers false). Takes a turn from `turns` before the body grows past the small
 * size (waiting for one), and stops at max_request_body_bytes. `declared_length` (the
 * Content-Length, when there is one) only sizes the buffer once a turn is held.
 */
template<typename Read>
ReadBody read_request_body(Read&& read, BodyTurns& turns, std::optional<std::uint64_t> declared_length)
{
    ReadBody body;
    bool const complete = read([&](char const* data, std::size_t size) {
        if (body.bytes.size() + size > max_request_body_bytes) {
            body.outcome = BodyOutcome::TooLarge;
            return false;
        }
        if (!body.turn && body.bytes.size() + size > small_request_body_bytes) {
            body.turn.emplace(turns);
            if (declared_length && *declared_length <= max_request_body_bytes)
                body.bytes.reserve(static_cast<std::size_t>(*declared_length));
        }
        body.bytes.append(data, size);
        return true;
    });
    if (!complete && body.outcome != BodyOutcome::TooLarge)
        body.outcome = BodyOutcome::Broken;
    if (body.outcome != BodyOutcome::Complete)
        body.bytes = std::string();
    return body;
}

}
