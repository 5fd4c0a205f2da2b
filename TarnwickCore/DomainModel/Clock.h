#pragma once

#include "Support/Instant.h"

namespace tarnwick {

// The time source. Demo, fixture and render runs hold a fixed instant; the
// program otherwise reads the system clock. Implementations keep no shared
// state, so `now()` may be called from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

class SystemClock final : public Clock {
public:
    Instant now() const override { return Instant::now(); }
};

class FixedClock final : public Clock {
public:
    explicit FixedClock(Instant date) : m_date(date) {}

    Instant now() const override { return m_date; }
    Instant date() const { return m_date; }

private:
    Instant m_date;
};

} // namespace tarnwick
