#include "Platform/RealtimeAlarm.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <sys/timerfd.h>
#include <unistd.h>

namespace tarnwick {

namespace {

QString alarmSystemError(int code)
{
    return QStringLiteral("The reminder alarm could not be set: %1").arg(QString::fromLocal8Bit(std::strerror(code)));
}

} // namespace

RealtimeAlarm::RealtimeAlarm()
{
    m_fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        m_createError = errno;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(m_fd), QSocketNotifier::Read);
    m_notifier->setEnabled(false);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { woke(); });
}

RealtimeAlarm::~RealtimeAlarm()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<void, QString> RealtimeAlarm::set(Instant at, Ring ring)
{
    if (m_fd < 0)
        return Failure{alarmSystemError(m_createError)};
    const double unix = std::max(0.0, at.unixSeconds());
    itimerspec when{};
    when.it_value.tv_sec = time_t(std::floor(unix));
    when.it_value.tv_nsec = long((unix - std::floor(unix)) * 1e9);
    // A zero value would disarm the timer rather than ring at once.
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0)
        when.it_value.tv_nsec = 1;
    // A refused setting leaves the earlier one in place.
    if (::timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) != 0)
        return Failure{alarmSystemError(errno)};
    m_ring = std::move(ring);
    m_notifier->setEnabled(true);
    return Success{};
}

void RealtimeAlarm::clear()
{
    m_ring = nullptr;
    if (m_fd < 0)
        return;
    itimerspec disarm{};
    ::timerfd_settime(m_fd, 0, &disarm, nullptr);
    m_notifier->setEnabled(false);
}

void RealtimeAlarm::woke()
{
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(m_fd, &expirations, sizeof expirations);
    // ECANCELED: the clock was set. The timer stays disarmed until the owner
    // sets it again from the new time.
    if (got < 0 && errno != ECANCELED)
        return;
    m_notifier->setEnabled(false);
    if (Ring ring = std::exchange(m_ring, nullptr))
        ring();
}

} // namespace tarnwick
