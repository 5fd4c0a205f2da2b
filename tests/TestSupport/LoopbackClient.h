#pragma once

#include <QByteArray>
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <future>
#include <vector>

namespace tarnwick::testing {

// What a raw client saw of one connection.
struct RawExchange {
    bool connected = false;
    QByteArray received;
    bool closedByServer = false; // the server ended the connection before the time-out
};

// Connects to 127.0.0.1:`port`, writes `bytes` and reads until the server
// closes the connection or `timeout` passes. It runs on a thread of its own
// with blocking socket calls, so a server under test keeps the test's event
// loop to itself; wait for the result with `waitSpinning`.
std::future<RawExchange> sendRaw(quint16 port, QByteArray bytes,
    std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The same, writing the pieces one after the other with a pause between.
std::future<RawExchange> sendRawPieces(quint16 port, std::vector<QByteArray> pieces, std::chrono::milliseconds pause,
    std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs the event loop until `done` answers true or `timeout` passes; returns
// whether `done` did.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the event loop until the future is ready, then returns its value.
template <class T>
T waitSpinning(std::future<T>& future, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    spinUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeout);
    return future.get();
}

} // namespace tarnwick::testing
