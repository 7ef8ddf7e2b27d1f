#pragma once

// A value or an error text. The core answers the page with either a JSON value or an error
// text, so one small type serves every piece (C++20 has no std::expected).

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vd {

/** An error text, kept apart from a successful string value. */
struct Error {
    std::string text;
};

inline Error make_error(std::string text) { return Error { std::move(text) }; }

template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_data(std::in_place_index<1>, std::move(error))
    {
    }
    /** Converts between value types that convert (for example the two JSON value types). */
    template<typename U>
        requires(!std::is_same_v<U, T> && std::is_convertible_v<U, T>)
    Result(Result<U> other)
        : m_data(other.ok() ? std::variant<T, Error>(std::in_place_index<0>, T(std::move(other.value())))
                            : std::variant<T, Error>(std::in_place_index<1>, other.take_error()))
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

    std::string const& error() const
    {
        assert(!ok() && "Result::error() on a value");
        return std::get<1>(m_data).text;
    }
    Error take_error() { return std::move(std::get<1>(m_data)); }

private:
    std::variant<T, Error> m_data;
};

/** Success without a value. */
struct Unit { };

using Status = Result<Unit>;

inline Status ok_status() { return Unit {}; }

}
