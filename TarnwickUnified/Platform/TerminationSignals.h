#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <chrono>
#include <memory>

namespace tarnwick {

// SIGTERM and SIGINT as an event on the main thread, so quitting by a signal
// takes the same path as quitting from the menu. A handler writes each
// signal's number into a pipe the main thread reads. Not a blocked mask read
// from a signalfd: every child inherits a blocked mask across exec and would
// ignore SIGTERM, while a handler returns to the default on exec.
//
// `catchEarly` runs first thing in main: a signal that comes while the
// program starts waits in the pipe for the object. One object at a time.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    // Sets the handlers once; later calls do nothing. Unblocks both signals
    // in the calling thread, so threads started after it take them too.
    static void catchEarly();
    // From now on the first termination signal ends the program `limit`
    // after it came, with that signal's default action, when the quit it
    // asks for has not ended it by then: a main thread busy for minutes
    // never reads the pipe. What the program keeps survives such an end.
    static void endWithin(std::chrono::milliseconds limit);

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool isListening() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signal);

private:
    void readPending();

    int m_fd = -1; // the pipe's reading end, which the handlers' pipe keeps open
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tarnwick
