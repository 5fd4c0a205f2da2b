#include "Platform/TerminationSignals.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace tarnwick {

namespace {

// The handler can reach only what a signal handler may: the pipe's writing
// end, set once before any handler is.
std::atomic<int> handlerPipe{-1};
// The time a quit asked for by a signal has before the signal ends the
// program (0: none), and the first such signal, which the timer raises again.
std::atomic<int> deadlineMs{0};
std::atomic<int> firstSignal{0};

void onTerminationSignal(int signal)
{
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to quit: dropping this one is fine.
    [[maybe_unused]] const ssize_t written = ::write(handlerPipe.load(std::memory_order_relaxed), &number, 1);
    // The first one starts the clock; a busy main thread cannot hold it.
    int none = 0;
    if (const int ms = deadlineMs.load(std::memory_order_relaxed);
        ms > 0 && firstSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed)) {
        itimerval timer{};
        timer.it_value.tv_sec = ms / 1000;
        timer.it_value.tv_usec = (ms % 1000) * 1000;
        ::setitimer(ITIMER_REAL, &timer, nullptr);
    }
    errno = savedErrno;
}

// The quit took too long: the signal that asked for it takes its default
// action now, for the whole process.
void onDeadline(int)
{
    const int signal = firstSignal.load(std::memory_order_relaxed);
    ::signal(signal, SIG_DFL);
    ::kill(::getpid(), signal);
}

struct SignalPipe {
    int read = -1;
};

// Made once and kept for the program's life: the handlers may write to it
// at any moment until the program ends.
const SignalPipe& signalPipe()
{
    static const SignalPipe pipe = [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return SignalPipe{};
        handlerPipe.store(fds[1], std::memory_order_relaxed);
        return SignalPipe{fds[0]};
    }();
    return pipe;
}

void catchSignal(int signal)
{
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

void TerminationSignals::catchEarly()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (signalPipe().read < 0) {
            qWarning("Pellmoor Calendar: termination signals cannot be watched; they end the program at once.");
            return;
        }
        // Also where whoever started the program ignored them: an ignored
        // signal would pass to every child as well.
        catchSignal(SIGTERM);
        catchSignal(SIGINT);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    });
}

void TerminationSignals::endWithin(std::chrono::milliseconds limit)
{
    struct sigaction action {};
    action.sa_handler = onDeadline;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    deadlineMs.store(int(limit.count()), std::memory_order_relaxed);
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    catchEarly();
    m_fd = signalPipe().read;
    if (m_fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(m_fd), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    // What came before this object is read on the event loop's first turn.
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::readPending()
{
    unsigned char numbers[64];
    ssize_t count = 0;
    while ((count = ::read(m_fd, numbers, sizeof numbers)) > 0 || (count < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < count; ++i)
            Q_EMIT received(int(numbers[i]));
    }
}

} // namespace tarnwick
