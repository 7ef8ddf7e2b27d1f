#include "images/decode_slots.h"

namespace vd {

DecodeSlots::Held DecodeSlots::take()
{
    std::unique_lock lock(m_mutex);
    // Tickets are admitted in order: ticket n enters once n - capacity holders have left.
    std::uint64_t const ticket = m_next_ticket++;
    m_turn.wait(lock, [&] { return ticket < m_released + m_capacity; });
    return Held(*this);
}

void DecodeSlots::release()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_released;
    }
    m_turn.notify_all();
}

DecodeSlots& image_decode_slots()
{
    static DecodeSlots slots(2);
    return slots;
}

}
