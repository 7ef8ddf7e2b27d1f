#pragma once

// A turnstile for heavy image decodes: a traced or background-removal image may decode to
// 512 MiB, and the blocking pool runs sixteen bodies or more at once.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vd {

/** Lets at most `capacity` holders in at once; the others wait in the order they came. */
class DecodeSlots {
public:
    explicit DecodeSlots(std::uint64_t capacity)
        : m_capacity(capacity)
    {
    }

    /** One admission; the slot is given back when it is destroyed. */
    class Held {
    public:
        explicit Held(DecodeSlots& slots)
            : m_slots(&slots)
        {
        }
        ~Held() { give_back(); }
        Held(Held&& other) noexcept
            : m_slots(other.m_slots)
        {
            other.m_slots = nullptr;
        }
        Held(Held const&) = delete;
        Held& operator=(Held const&) = delete;
        Held& operator=(Held&&) = delete;

        /** Gives the slot back before the end of the scope. */
        void give_back()
        {
            if (m_slots)
                m_slots->release();
            m_slots = nullptr;
        }

    private:
        DecodeSlots* m_slots;
    };

    /** Waits for a free slot, behind everyone who asked earlier. */
    Held take();

private:
    void release();

    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t const m_capacity;
    std::uint64_t m_next_ticket { 0 };
    std::uint64_t m_released { 0 };
};

/** The slots shared by the trace and background-removal decodes: two at once. */
DecodeSlots& image_decode_slots();

}
