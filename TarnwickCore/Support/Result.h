#pragma once

#include <utility>
#include <variant>

namespace tarnwick {

// The failing side of a Result, spelled out so that a Result<T, T> stays
// unambiguous.
template <class E>
struct Failure {
    E error;
};
template <class E>
Failure(E) -> Failure<E>;

// An operation's value or its typed error. Errors are values in this code
// base; exceptions never cross a module.
template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure<E> failure) : m_state(std::in_place_index<1>, std::move(failure.error)) {}

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const E& error() const { return std::get<1>(m_state); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    template <class U>
    T valueOr(U&& fallback) const& { return hasValue() ? value() : T(std::forward<U>(fallback)); }

private:
    std::variant<T, E> m_state;
};

struct Success {};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result(Success = {}) {}
    Result(Failure<E> failure) : m_error(std::move(failure.error)), m_failed(true) {}

    bool hasValue() const { return !m_failed; }
    explicit operator bool() const { return hasValue(); }
    const E& error() const { return m_error; }

private:
    E m_error{};
    bool m_failed = false;
};

} // namespace tarnwick
