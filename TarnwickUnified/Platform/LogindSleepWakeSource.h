#pragma once

#include "Platform/SystemObservers.h"

#include <QDBusConnection>
#include <QString>

namespace tarnwick {

// Sleep and wake from systemd-logind: its `PrepareForSleep(true)` before the
// machine suspends and `PrepareForSleep(false)` after it resumes. While
// observing, a delay inhibitor ("sleep", mode "delay") is held, so logind
// waits for us before suspending: on will-sleep the handler runs first and
// the inhibitor is released after it returned; after wake a new one is taken.
// logind waits at most its InhibitDelayMaxSec (5 s by default) in any case.
//
// The bus is the system bus in the program; tests pass a session bus with a
// stand-in logind. Without the bus or logind on it, the source says so once
// in the log and reports nothing. Main thread.
class LogindSleepWakeSource final : public SleepWakeSource {
public:
    explicit LogindSleepWakeSource(QDBusConnection bus = QDBusConnection::systemBus());

    std::unique_ptr<ObservationToken> observe(std::function<void()> willSleep, std::function<void()> didWake) override;

    static constexpr auto service = "org.freedesktop.login1";
    static constexpr auto path = "/org/freedesktop/login1";
    static constexpr auto interface = "org.freedesktop.login1.Manager";

private:
    QDBusConnection m_bus;
    bool m_reportedMissing = false;
};

} // namespace tarnwick
