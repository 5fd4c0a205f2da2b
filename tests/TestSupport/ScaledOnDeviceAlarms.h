#pragma once

#include "OnDevice/OnDeviceAlarms.h"

#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

namespace tarnwick::testing {

// On-device alarms whose limits pass `scale` times faster than asked (a
// thousand times by default: a 30 s limit passes after 30 ms), recording
// every limit armed. Main thread.
class ScaledOnDeviceAlarms final : public OnDeviceAlarms {
public:
    explicit ScaledOnDeviceAlarms(int scale = 1000) : m_scale(scale) {}

    std::vector<std::chrono::milliseconds> armed; // as asked, before scaling

    std::unique_ptr<OnDeviceAlarm> arm(std::chrono::milliseconds after, std::function<void()> fire) override
    {
        armed.push_back(after);
        return std::make_unique<Alarm>(after / m_scale, std::move(fire));
    }

private:
    class Alarm final : public OnDeviceAlarm {
    public:
        Alarm(std::chrono::milliseconds after, std::function<void()> fire)
        {
            m_timer.setSingleShot(true);
            QObject::connect(&m_timer, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
            m_timer.start(after);
        }

    private:
        QTimer m_timer;
    };

    int m_scale;
};

} // namespace tarnwick::testing
