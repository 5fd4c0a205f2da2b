#pragma once

#include "Platform/WallClockAlarm.h"

#include <QSocketNotifier>

#include <memory>

namespace tarnwick {

// The alarm as an absolute CLOCK_REALTIME timerfd armed with
// TFD_TIMER_CANCEL_ON_SET: the kernel wakes it at the instant, also after a
// suspend that passed it, and cancels (so wakes) it whenever the clock is
// set. Main thread.
class RealtimeAlarm final : public WallClockAlarm {
public:
    RealtimeAlarm();
    ~RealtimeAlarm() override;

    RealtimeAlarm(const RealtimeAlarm&) = delete;
    RealtimeAlarm& operator=(const RealtimeAlarm&) = delete;

    Instant now() const override { return Instant::now(); }
    Result<void, QString> set(Instant at, Ring ring) override;
    void clear() override;

private:
    void woke();

    int m_fd = -1;
    int m_createError = 0; // errno when the timerfd could not be made
    std::unique_ptr<QSocketNotifier> m_notifier;
    Ring m_ring;
};

} // namespace tarnwick
