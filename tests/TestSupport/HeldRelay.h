#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace tarnwick::testing {

// A TCP relay on 127.0.0.1 in front of a loopback HTTP server, on a thread of
// its own, that can hold back requests by their method: a held request waits
// unanswered, and every request after it on its connection, as behind a
// server slow to answer them; once released they reach the server. Stopped
// with it.
class HeldRelay {
public:
    explicit HeldRelay(quint16 serverPort);
    ~HeldRelay();
    HeldRelay(const HeldRelay&) = delete;
    HeldRelay& operator=(const HeldRelay&) = delete;

    // Listens on a free port; false with `error` set when it cannot.
    bool start(QString* error = nullptr);
    quint16 port() const { return m_port; }

    // Requests of these methods wait from now on.
    void hold(QList<QByteArray> methods);
    // Every waiting request goes on to the server, and later ones at once.
    void release();
    // Connections taken so far, waiting or not.
    int connections() const { return m_connections.load(); }

    class Worker;

private:
    quint16 m_serverPort;
    quint16 m_port = 0;
    std::atomic<int> m_connections = 0;
    QThread m_thread;
    Worker* m_worker = nullptr; // lives on m_thread
};

} // namespace tarnwick::testing
