/*
 * Waits on a timerfd through a socket notifier, with a QTimer taking over when the descriptor
 * cannot be created or armed. Each start first stops both, so at most one deadline is pending.
 * Both need the event loop of the object's thread.
 */
#include "Platform/BootTimeTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

namespace tarnwick {

BootTimeTimer::BootTimeTimer(std::function<void()> onTimeout, QObject* parent)
    : QObject(parent), m_onTimeout(std::move(onTimeout))
{
    m_fallback.setSingleShot(true);
    QObject::connect(&m_fallback, &QTimer::timeout, this, [this] {
        m_active = false;
        if (m_onTimeout)
            m_onTimeout();
    });
    m_fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(m_fd), QSocketNotifier::Read);
    m_notifier->setEnabled(false);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { expired(); });
}

BootTimeTimer::~BootTimeTimer()
{
    // The notifier goes before the descriptor it watches is closed.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void BootTimeTimer::start(std::chrono::milliseconds interval)
{
    stop();
    m_active = true;
    // At least 1 ms, because a zero it_value would disarm the timerfd instead of firing it. 1500
    // ms becomes 1 s and 500,000,000 ns.
    const auto total = std::max<std::int64_t>(1, interval.count());
    itimerspec deadline{};
    deadline.it_value.tv_sec = time_t(total / 1000);
    deadline.it_value.tv_nsec = long(total % 1000) * 1'000'000;
    if (m_fd >= 0 && ::timerfd_settime(m_fd, 0, &deadline, nullptr) == 0) {
        m_notifier->setEnabled(true);
        return;
    }
    m_fallback.start(std::chrono::milliseconds(total));
}

void BootTimeTimer::stop()
{
    m_fallback.stop();
    m_active = false;
    if (m_fd < 0)
        return;
    itimerspec disarm{};
    ::timerfd_settime(m_fd, 0, &disarm, nullptr);
    m_notifier->setEnabled(false);
}

void BootTimeTimer::expired()
{
    std::uint64_t expirations = 0;
    // After a stop or restart there may be nothing to read; the non-blocking read then fails and
    // the timer's state is left alone.
    if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations)
        return;
    m_notifier->setEnabled(false);
    // Cleared before the callback, so the callback may start the timer again.
    m_active = false;
    if (m_onTimeout)
        m_onTimeout();
}

} // namespace tarnwick
