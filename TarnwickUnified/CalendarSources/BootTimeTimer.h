#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <chrono>
#include <functional>
#include <memory>

namespace tarnwick {

// A one-shot timer on the boot-time clock, which keeps counting while the
// machine sleeps: a sign-in left open over a suspend still ends on time.
class BootTimeTimer final : public QObject {
public:
    explicit BootTimeTimer(std::function<void()> onTimeout, QObject* parent = nullptr);
    ~BootTimeTimer() override;

    BootTimeTimer(const BootTimeTimer&) = delete;
    BootTimeTimer& operator=(const BootTimeTimer&) = delete;

    // Starts (or restarts) the timer; false when the clock is unavailable.
    bool start(std::chrono::milliseconds interval);
    void stop();
    bool isActive() const { return m_active; }

private:
    void expired();

    std::function<void()> m_onTimeout;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_active = false;
};

} // namespace tarnwick
