#pragma once

#include "Platform/SystemObservers.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tarnwick {

// What a power source knows of the machine's supply.
struct PowerSupplyState {
    bool onBattery = false; // the machine runs on battery power; unknown reads as false
    // The charge of each battery that powers the machine and said one, in
    // percent. A peripheral's battery (a mouse's) is never among them.
    std::vector<double> systemBatteryPercents;

    static constexpr double lowPercent = 20;

    // Low: on battery, and any battery that powers the machine is below 20 %
    // (strictly: 19 % is low, 20 % is not). Mains power is never low, and a
    // source that knows too little to tell is not low either.
    bool lowBattery() const
    {
        return onBattery
            && std::any_of(systemBatteryPercents.begin(), systemBatteryPercents.end(),
                [](double percent) { return percent < lowPercent; });
    }

    bool operator==(const PowerSupplyState&) const = default;
};

// Whether the battery is low, for work that holds back then. `lowBattery()`
// answers what the source already knows: it never waits, and is cheap enough
// to ask on every pass. Main thread.
class PowerSource {
public:
    virtual ~PowerSource() = default;
    virtual bool lowBattery() const = 0;
    // Reports each change of the answer once it is known, from the event loop
    // or the setter of an in-memory source, never from within `lowBattery()`.
    virtual std::unique_ptr<ObservationToken> observe(std::function<void(bool low)> changed) = 0;
};

} // namespace tarnwick
