#pragma once

// The shell's managed-state registry: one value per type, placed once, read by commands.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace vd {

class ManagedState {
public:
    template<typename T>
    void place(std::shared_ptr<T> value)
    {
        std::lock_guard lock(m_mutex);
        m_values[std::type_index(typeid(T))] = std::move(value);
    }

    /** The placed value, or null when it was never placed. */
    template<typename T>
    std::shared_ptr<T> get() const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_values.find(std::type_index(typeid(T)));
        if (it == m_values.end())
            return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    bool has(std::type_index type) const
    {
        std::lock_guard lock(m_mutex);
        return m_values.contains(type);
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

}
