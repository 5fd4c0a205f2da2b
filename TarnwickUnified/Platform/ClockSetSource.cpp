/*
 * Reports changes of the wall clock by means of a far-off timerfd that the kernel cancels when the
 * clock is set. `observe` hands the armed descriptor to a token, which owns it, watches it through
 * the event loop and arms it again after a wake-up. Destroying the token ends the watch.
 */
#include "Platform/ClockSetSource.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/timerfd.h>
#include <unistd.h>

namespace tarnwick {

namespace {

Q_LOGGING_CATEGORY(clockSetLog, "local.tarnwick.app.ClockSet", QtInfoMsg)

// Ten years ahead: never reached while the program runs, so the only wake-up
// is the cancellation.
bool arm(int fd)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    itimerspec when{};
    when.it_value.tv_sec = now.tv_sec + 10 * 365 * 24 * 3600;
    return ::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) == 0;
}

class ClockSetObservation final : public ObservationToken {
public:
    ClockSetObservation(int fd, std::function<void()> notified)
        : m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read)
        , m_notified(std::move(notified))
    {
        // The notifier is its own context object, as this class is no QObject; the connection ends
        // with it.
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { drain(); });
    }
    ~ClockSetObservation() override
    {
        // The notifier member outlives this body, so it must stop watching before the descriptor
        // is closed and its number can be reused.
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }
    ClockSetObservation(const ClockSetObservation&) = delete;
    ClockSetObservation& operator=(const ClockSetObservation&) = delete;

private:
    void drain()
    {
        std::uint64_t expirations = 0;
        const ssize_t got = ::read(m_fd, &expirations, sizeof expirations);
        if (got < 0 && errno == EAGAIN)
            return;
        // A clock change shows as a read failing with ECANCELED. A plain expiry reads normally and
        // is only re-armed, not reported.
        const bool wasSet = got < 0 && errno == ECANCELED;
        // Armed again before the observer is told, with a deadline counted from the new time, so a
        // further change during the callback is noticed too.
        if (!arm(m_fd)) {
            qCWarning(clockSetLog) << "Could not re-arm the clock watch:" << std::strerror(errno);
            m_notifier.setEnabled(false);
        }
        if (wasSet)
            m_notified();
    }

    int m_fd;
    QSocketNotifier m_notifier;
    std::function<void()> m_notified;
};

} // namespace

std::unique_ptr<ObservationToken> ClockSetSource::observe(std::function<void()> notified)
{
    const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd >= 0 && arm(fd))
        return std::make_unique<ClockSetObservation>(fd, std::move(notified));
    // Kept now, because close may overwrite errno before it is logged.
    const int code = errno;
    if (fd >= 0)
        ::close(fd);
    if (!m_reportedMissing) {
        m_reportedMissing = true;
        qCInfo(clockSetLog) << "Clock changes are not observed: the system refused a timerfd:" << std::strerror(code);
    }
    // The caller still gets a token to hold, but its callback is dropped.
    return std::make_unique<InertObservationToken>();
}

} // namespace tarnwick
