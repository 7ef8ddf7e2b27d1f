#pragma once

// When a main loop spins instead of sleeping: while an answer or the next request is due, a
// sleeping loop takes a tenth of a millisecond to wake for it, a spinning one microseconds.

#include <atomic>
#include <cstdint>

namespace vd {

class AwakeWindow {
public:
    /** Moves the end out to at least `until`; true when the caller must start the spinning. Safe from any thread. */
    bool ask(std::int64_t until)
    {
        auto current = m_until.load();
        while (current < until && !m_until.compare_exchange_weak(current, until)) { }
        return !m_spinning.exchange(true);
    }

    /** One turn of the spinning at `now`: true to go on, false once the end has passed. Main loop only. */
    bool turn(std::int64_t now)
    {
        if (now < m_until.load())
            return true;
        m_spinning.store(false);
        // An ask that came meanwhile saw the spinning still on and started none of its own.
        return now < m_until.load() && !m_spinning.exchange(true);
    }

private:
    std::atomic<std::int64_t> m_until { 0 };
    std::atomic<bool> m_spinning { false };
};

}
