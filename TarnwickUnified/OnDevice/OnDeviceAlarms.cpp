#include "OnDevice/OnDeviceAlarms.h"

#include "Platform/BootTimeTimer.h"

#include <QTimer>

#include <coroutine>
#include <optional>
#include <utility>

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

namespace detail {

// Keeps the handle of the frame that waits, for the release timer to resume.
// QTimer::timeout carries a private signal tag that an awaited signal would
// bind from a null pointer, so the timer resumes the frame itself.
struct OnDeviceSleepSuspension {
    std::coroutine_handle<>& waiting;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiting = handle; }
    void await_resume() const noexcept {}
};

} // namespace detail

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
    std::coroutine_handle<> waiting;
    QTimer release;
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout, [&waiting] {
        if (waiting)
            std::exchange(waiting, {}).resume();
    });
    const std::function<void()> post = [&release] {
        if (!release.isActive())
            release.start(0);
    };
    std::unique_ptr<OnDeviceAlarm> alarm = alarms.arm(duration, std::function<void()>([&fired, post] {
        fired = true;
        post();
    }));
    std::stop_callback<std::function<void()>> onStop(stop, post);
    detail::OnDeviceSleepSuspension suspension{waiting};
    co_await suspension;
    co_return fired && !stop.stop_requested();
}

} // namespace tarnwick
