#pragma once

#include "Platform/SystemObservers.h"

namespace tarnwick {

// Reports each time the system clock is set (by hand, by NTP stepping it, by
// the machine waking with a corrected clock). Each observation holds a
// CLOCK_REALTIME timerfd armed far in the future with
// TFD_TIMER_CANCEL_ON_SET, which the kernel cancels, and so wakes, whenever
// the wall clock jumps; it is re-armed after each report. Main thread.
class ClockSetSource final : public SystemNotificationSource {
public:
    std::unique_ptr<ObservationToken> observe(std::function<void()> notified) override;

private:
    bool m_reportedMissing = false;
};

} // namespace tarnwick
