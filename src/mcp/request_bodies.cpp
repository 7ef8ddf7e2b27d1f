/*
 * Turns form a counting gate: building a Turn blocks until fewer than the count are taken, and
 * destroying it gives the turn back.
 */
#include "mcp/request_bodies.h"

#include <utility>

namespace vd {

BodyTurns::Turn::Turn(BodyTurns& turns)
    : m_turns(&turns)
{
    m_turns->take();
}

// The moved-from turn is left null, so only one destructor gives the turn back.
BodyTurns::Turn::Turn(Turn&& other) noexcept
    : m_turns(std::exchange(other.m_turns, nullptr))
{
}

BodyTurns::Turn::~Turn()
{
    if (m_turns)
        m_turns->give_back();
}

BodyTurns::BodyTurns(std::size_t count)
    : m_count(count)
{
}

std::size_t BodyTurns::taken() const
{
    std::lock_guard lock(m_mutex);
    return m_taken;
}

void BodyTurns::take()
{
    std::unique_lock lock(m_mutex);
    m_freed.wait(lock, [this] { return m_taken < m_count; });
    ++m_taken;
}

void BodyTurns::give_back()
{
    {
        std::lock_guard lock(m_mutex);
        --m_taken;
    }
    // Notified after the unlock, so the woken waiter can take the mutex at once.
    m_freed.notify_one();
}

}
