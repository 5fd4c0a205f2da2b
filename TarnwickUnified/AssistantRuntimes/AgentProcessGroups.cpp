/*
 * Tracks the agent children of the program, stops their process groups on shutdown and collects
 * their leaders. Children enter and leave m_children through add and remove; stopAll signals that
 * list, then polls until the leaders are reaped or time runs out. A child handed to reapLater
 * stays owned in m_late until its pidfd turns readable and reapLate collects it.
 */
#include "AssistantRuntimes/AgentProcessGroups.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace tarnwick {

namespace {

std::chrono::milliseconds monotonicNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now.tv_nsec));
}

// Sleeps until every pidfd reports its leader's end or the time is up.
void awaitLeaders(const std::vector<AgentChildProcess*>& children, std::chrono::milliseconds patience, bool reap)
{
    const auto until = monotonicNow() + patience;
    for (;;) {
        std::vector<pollfd> pending;
        for (AgentChildProcess* child : children) {
            // Every child is asked again after each wake, so poll's result and revents go unread:
            // an interrupted poll just starts another round with less time left.
            const bool done = reap ? child->reap() : child->hasExited();
            if (!done)
                pending.push_back({.fd = reap ? child->pidfd() : child->exitFd(), .events = POLLIN, .revents = 0});
        }
        const auto left = until - monotonicNow();
        if (pending.empty() || left <= std::chrono::milliseconds(0))
            return;
        ::poll(pending.data(), nfds_t(pending.size()), int(left.count()));
    }
}

} // namespace

AgentProcessGroups::~AgentProcessGroups()
{
    // The late children unregister themselves as they go.
    std::vector<LateChild> late = std::move(m_late);
    late.clear();
}

void AgentProcessGroups::stopAll()
{
    m_closed = true;
    // A copy, because an add or remove during the calls below would invalidate iterators into
    // m_children.
    const std::vector<AgentChildProcess*> children = m_children;
    if (children.empty())
        return;
    for (AgentChildProcess* child : children)
        child->signalGroup(SIGTERM);
    // The whole grace, not only until the leaders end: what they started
    // gets it too.
    timespec grace{0, long(std::chrono::nanoseconds(termGrace).count())};
    // nanosleep writes the unslept time back into grace, so a signal 100 ms in leaves 200 ms to
    // sleep. It rejects a tv_nsec of a full second or more; termGrace gives 300000000.
    while (::nanosleep(&grace, &grace) != 0 && errno == EINTR) {
    }
    for (AgentChildProcess* child : children)
        child->signalGroup(SIGKILL);
    awaitLeaders(children, reapPatience, true);
}

void AgentProcessGroups::reapLater(std::unique_ptr<AgentChildProcess> child)
{
    if (child->reap())
        return;
    AgentChildProcess* raw = child.get();
    auto notifier = std::make_unique<QSocketNotifier>(qintptr(raw->pidfd()), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this, raw] { reapLate(raw); });
    m_late.push_back({std::move(child), std::move(notifier)});
}

void AgentProcessGroups::reapLate(AgentChildProcess* child)
{
    const auto found = std::find_if(m_late.begin(), m_late.end(), [child](const LateChild& late) { return late.child.get() == child; });
    // The pointer is followed only once found in m_late; an unsuccessful reap leaves the notifier
    // armed for another try.
    if (found == m_late.end() || !child->reap())
        return;
    // Called from the notifier's own signal: it goes once that returns.
    found->notifier->setEnabled(false);
    // The entry must give up the notifier first, since the erase destroys whatever it still owns,
    // the child included.
    found->notifier.release()->deleteLater();
    m_late.erase(found);
}

void AgentProcessGroups::add(AgentChildProcess* child)
{
    m_children.push_back(child);
}

void AgentProcessGroups::remove(AgentChildProcess* child)
{
    std::erase(m_children, child);
}

} // namespace tarnwick
