#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace lumendesk {

// An error that owns its message text. The text travels unchanged to the
// web interface, so it is the whole user-facing description of the failure.
class Error {
public:
    Error() = default;
    explicit Error(std::string message) : m_message(std::move(message)) {}

    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

// A small stand-in for std::expected (not available with g++ 12 in C++20):
// either a value or an Error. Member names follow std::expected so a later
// switch is mechanical.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_storage(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return m_storage.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { assert(has_value() && "Result::value() on an error"); return std::get<0>(m_storage); }
    const T& value() const& { assert(has_value() && "Result::value() on an error"); return std::get<0>(m_storage); }
    T&& value() && { assert(has_value() && "Result::value() on an error"); return std::get<0>(std::move(m_storage)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { assert(!has_value() && "Result::error() on a value"); return std::get<1>(m_storage); }

    template <typename U>
    T value_or(U&& fallback) const& { return has_value() ? value() : static_cast<T>(std::forward<U>(fallback)); }

private:
    std::variant<T, Error> m_storage;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const { assert(has_value() && "Result::value() on an error"); }
    const Error& error() const { assert(m_failed && "Result::error() on a value"); return m_error; }

private:
    Error m_error;
    bool m_failed = false;
};

using VoidResult = Result<void>;

} // namespace lumendesk
