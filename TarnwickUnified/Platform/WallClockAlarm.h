#pragma once

#include "Support/Instant.h"
#include "Support/Result.h"

#include <QString>

#include <functional>

namespace tarnwick {

// The wall clock, with one alarm on it. The alarm rings once the clock has
// reached the instant it is set to, however it got there: by running, by
// being set forward, or across a suspend. It also rings whenever the clock is
// set, early or not, so that its owner reads the time again and sets the
// alarm anew; a ring therefore means "look at the clock", never "it is time".
// Main thread.
class WallClockAlarm {
public:
    using Ring = std::function<void()>;

    virtual ~WallClockAlarm() = default;

    virtual Instant now() const = 0;
    // Replaces the earlier setting; an instant already past rings at once.
    // The reason when the system refused the alarm.
    virtual Result<void, QString> set(Instant at, Ring ring) = 0;
    virtual void clear() = 0;
};

} // namespace tarnwick
