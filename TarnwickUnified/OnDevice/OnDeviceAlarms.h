#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

#include <QCoro/QCoroTask>

namespace tarnwick {

// One armed alarm; dropping it disarms it.
class OnDeviceAlarm {
public:
    virtual ~OnDeviceAlarm() = default;
};

// The one-shot alarms behind the on-device time limits and waits. The
// program's count on the boot-time clock, so a limit passes on time across a
// suspend; tests hand in their own so no test waits out a real limit.
// Main thread.
class OnDeviceAlarms {
public:
    virtual ~OnDeviceAlarms() = default;
    // Calls `fire` once, `after` from now, unless the alarm is dropped first.
    virtual std::unique_ptr<OnDeviceAlarm> arm(std::chrono::milliseconds after, std::function<void()> fire) = 0;
};

// Alarms on the boot-time clock.
class BootTimeAlarms final : public OnDeviceAlarms {
public:
    std::unique_ptr<OnDeviceAlarm> arm(std::chrono::milliseconds after, std::function<void()> fire) override;
};

// Waits `duration` on `alarms`; false when `stop` ended the wait first.
QCoro::Task<bool> onDeviceSleep(OnDeviceAlarms& alarms, std::chrono::milliseconds duration, std::stop_token stop);

} // namespace tarnwick
