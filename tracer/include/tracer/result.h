#pragma once

// A value or a trace failure. The tracer has no dependency outside the standard library, so it
// carries its own small result type instead of the core's.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace vd::tracer {

/** Why a trace stopped: the key colour search, or one of the tracer's limits. */
enum class TraceFailure {
    no_key_colour,
    limit,
};

/** A failure of the tracer with its text. */
struct TraceError {
    TraceFailure kind;
    std::string text;
};

/** The error text of a colour trace that finds no unused key colour. */
inline constexpr char const* no_key_colour_text = "unable to find unused color in image to use as key";
/** The error text of a boundary walk that runs past its step limit. */
inline constexpr char const* stuck_walk_text = "STUCK: shape should be broken down first without diagonally connected component";
/** The error text of a labelling that runs out of labels. */
inline constexpr char const* label_overflow_text = "overflow";

/** A value of type T or a TraceError. */
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    Result(TraceError error)
        : m_data(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value()
    {
        assert(ok() && "Result::value() on an error");
        return std::get<0>(m_data);
    }
    T const& value() const
    {
        assert(ok() && "Result::value() on an error");
        return std::get<0>(m_data);
    }
    T& operator*() { return value(); }
    T const& operator*() const { return value(); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }

    TraceError const& error() const
    {
        assert(!ok() && "Result::error() on a value");
        return std::get<1>(m_data);
    }

private:
    std::variant<T, TraceError> m_data;
};

/** A failure at one of the tracer's limits, with its text. */
inline TraceError limit_error(std::string text) { return TraceError { TraceFailure::limit, std::move(text) }; }

}
