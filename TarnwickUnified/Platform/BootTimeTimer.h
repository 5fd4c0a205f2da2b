#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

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

    // Starts (or restarts) the timer. Without the boot-time clock it falls
    // back to the monotonic one, which pauses while the machine sleeps.
    void start(std::chrono::milliseconds interval);
    void stop();
    bool isActive() const { return m_active; }

private:
    void expired();

    std::function<void()> m_onTimeout;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_fallback;
    bool m_active = false;
};

} // namespace tarnwick
