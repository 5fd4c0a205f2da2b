#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <optional>

namespace tarnwick::testing {

// Runs the event loop until the task ends and returns its value. Unlike
// QCoro::waitFor, the value type needs no default constructor (a Result has
// none).
template <class T>
T await(QCoro::Task<T>&& task)
{
    std::optional<T> result;
    QEventLoop loop;
    QCoro::connect(std::move(task), &loop, [&](T value) {
        result.emplace(std::move(value));
        loop.quit();
    });
    if (!result)
        loop.exec();
    return std::move(*result);
}

inline void await(QCoro::Task<void>&& task)
{
    bool ended = false;
    QEventLoop loop;
    QCoro::connect(std::move(task), &loop, [&] {
        ended = true;
        loop.quit();
    });
    if (!ended)
        loop.exec();
}

} // namespace tarnwick::testing
