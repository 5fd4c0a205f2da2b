#pragma once

#include "DomainModel/Event.h"
#include "MeetingJoin/MeetingLauncher.h"
#include "Support/Instant.h"
#include "Support/ThreadAffinity.h"
#include "Support/WebLink.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace tarnwick {

// The one gate through which a meeting's conference link is opened. It holds
// back a second join while a launch is in flight and a repeat of the same
// event within a second, opens only a recognised link of the event itself,
// and turns the outcome into one status line for the user.
//
// Lives on the main thread; callers pass the current time, so the repeat
// guard needs no clock of its own.
class JoinCoordinator final : public QObject {
    Q_OBJECT

public:
    // How long a launch may take before the gate opens again and the join
    // counts as failed; a launcher that never answers must not hold back
    // every later join.
    static constexpr std::chrono::milliseconds defaultLaunchTimeout{5000};
    static constexpr double repeatInterval = 1.0; // seconds

    explicit JoinCoordinator(std::unique_ptr<MeetingLauncher> meeting,
        std::chrono::milliseconds launchTimeout = defaultLaunchTimeout, QObject* parent = nullptr);
    ~JoinCoordinator() override;

    // Never fails: refusals and launch failures come back as the status text.
    // `link` must be one of the event's own links, by its text.
    QCoro::Task<QString> join(Event event, std::optional<WebLink> link, bool demo, Instant now);

    // A launch has been handed to the launcher and has not finished.
    bool running() const { return m_running; }

private:
    QCoro::Task<LaunchResult> launchWithinTimeout(QUrl url);

    ThreadAffinity m_thread;
    const std::unique_ptr<MeetingLauncher> m_meeting;
    const std::chrono::milliseconds m_launchTimeout;
    bool m_running = false;
    std::optional<QString> m_lastID;
    Instant m_lastTime{-63114076800.0}; // the distant past: year 1
};

} // namespace tarnwick
