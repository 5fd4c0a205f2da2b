#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace tarnwick {

// SIGTERM and SIGINT as an event on the main thread, read from a signalfd,
// so quitting by a signal takes the same path as quitting from the menu. The
// signals must be blocked before any other thread starts, so `blockEarly`
// runs first thing in main; threads started later inherit the mask.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    static void blockEarly();

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool isListening() const { return m_fd >= 0; }

Q_SIGNALS:
    void received(int signal);

private:
    void readPending();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tarnwick
