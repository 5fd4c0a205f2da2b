#include "OnDevice/OnDeviceAlarms.h"

#include "Platform/BootTimeTimer.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

#include <optional>

namespace tarnwick {

namespace {

class BootTimeAlarm final : public OnDeviceAlarm {
public:
    BootTimeAlarm(std::chrono::milliseconds after, std::function<void()> fire) : m_timer(std::move(fire))
    {
        m_timer.start(after);
    }

private:
    BootTimeTimer m_timer;
};

} // namespace

std::unique_ptr<OnDeviceAlarm> BootTimeAlarms::arm(std::chrono::milliseconds after, std::function<void()> fire)
{
    return std::make_unique<BootTimeAlarm>(after, std::move(fire));
}

QCoro::Task<bool> onDeviceSleep(OnDeviceAlarms& alarms, std::chrono::milliseconds duration, std::stop_token stop)
{
    if (stop.stop_requested())
        co_return false;
    // The alarm and the stop only post the release, so the waiting frame
    // never resumes inside the alarm's own callback; the release timer dies
    // with the frame.
    bool fired = false;
    QTimer release;
    release.setSingleShot(true);
    const std::function<void()> post = [&release] {
        if (!release.isActive())
            release.start(0);
    };
    std::unique_ptr<OnDeviceAlarm> alarm = alarms.arm(duration, std::function<void()>([&fired, post] {
        fired = true;
        post();
    }));
    std::stop_callback<std::function<void()>> onStop(stop, post);
    co_await qCoro(&release, &QTimer::timeout);
    co_return fired && !stop.stop_requested();
}

} // namespace tarnwick
