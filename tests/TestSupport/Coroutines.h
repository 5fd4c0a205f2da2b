#pragma once

#include <QCoro/QCoroTask>

#include <optional>

namespace tarnwick::testing {

namespace detail {
template <class T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T>* out)
{
    out->emplace(co_await std::move(task));
}
} // namespace detail

// Runs a task to its end on a nested event loop and returns its value; unlike
// QCoro::waitFor it accepts values without a default constructor.
template <class T>
T runTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    QCoro::waitFor(detail::storeResult(std::move(task), &result));
    return std::move(*result);
}

inline void runTask(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

} // namespace tarnwick::testing
