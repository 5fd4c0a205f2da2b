#pragma once

#include "AppModel/TaskScheduler.h"
#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Event.h"
#include "Support/Instant.h"
#include "Support/ThreadAffinity.h"
#include "TimelinePresentation/GreetingName.h"
#include "TimelinePresentation/MorningBoundary.h"
#include "TimelinePresentation/TimelinePlot.h"

#include <QDate>
#include <QLocale>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

class AppModel;
class ModelMorningBoundaryHost;

// The morning brief's shortcut beside the now line and the greeting of the
// morning panel: whether the shortcut shows, the boundary timer that decides
// it again, where it is drawn and what opening it does, and which name
// greets the user. Every write sends `changes`.
class MorningShortcutModel final : public QObject {
    Q_OBJECT

public:
    // `localProfileFirstName`: the account's first name, the greeting's last resort.
    MorningShortcutModel(AppModel& model, TaskScheduler& scheduler, std::optional<QString> localProfileFirstName);
    ~MorningShortcutModel() override;

    // Decides whether the shortcut shows; an unchanged evaluation before the
    // next boundary costs one short key.
    void update();
    // No boundary fires any more until the next evaluation arms one.
    void cancelTimer();
    bool visible() const { return m_visible; }
    void setVisible(bool value);
    const QString& evaluationKey() const { return m_boundary.evaluationKey(); }
    Instant nextBoundary() const { return m_boundary.nextBoundary(); }
    std::optional<Instant> timerFireDate() const;
    // The boundary came: the presented time moves to now and the shortcut is
    // decided again.
    void timerFired();

    // Today's events of the enabled calendars, context-marked.
    std::vector<Event> briefEvents() const;
    // `MorningBrief::boundary` of those events, which it does not copy.
    Instant meetingBoundary(Instant now, const QTimeZone& zone, qint64 cutoffMinutes) const;
    bool hasVerifiedTodaySchedule();
    // Full access, the last read without failure and the coming week loaded
    // (always in the demo): the morning panel's day and free time can be trusted.
    bool hasVerifiedUpcomingWeek();
    // What the shortcut's room on the timeline depends on now.
    TimelinePlot::ShortcutRoom room();
    // In the plot's coordinates; none when the shortcut is not drawn.
    std::optional<QRectF> frame();
    // Opens the morning panel, or closes what an earlier activation opened.
    void openBrief();

    std::optional<QString> greetingName();
    // Read from the stored sign-in once per account and invalidation.
    std::optional<QString> googleProfileGreetingName();
    std::optional<QString> attendeeGreetingName() const;
    std::optional<GreetingName::OwnerIdentity> ownerIdentity() const;
    // The presentation caches were dropped: the profile name is read again.
    void forgetProfileGreeting() { m_profileGreeting.reset(); }

Q_SIGNALS:
    void changes();

private:
    ThreadAffinity m_thread;
    AppModel& m_model;
    std::optional<QString> m_localProfileFirstName;
    bool m_visible = false;
    MorningBoundary m_boundary;
    std::unique_ptr<ModelMorningBoundaryHost> m_host;
    // The Google profile's name per account, until the next invalidation.
    std::optional<std::pair<QString, std::optional<QString>>> m_profileGreeting;

    // The last meeting boundary with all it was found from: the loaded read
    // (by identity, not kept alive), the roles and rules that mark context,
    // the day, the zone, the locale and the morning time. A change of hidden
    // ids or another minute of the same day finds the same boundary.
    struct BoundaryMemo {
        std::weak_ptr<const std::vector<Event>> events;
        CalendarRoles roles;
        bool rulesEnabled = false;
        QString contextRules;
        QDate date;
        QTimeZone zone;
        QLocale locale;
        qint64 cutoffMinutes = 0;
        Instant boundary;
    };
    mutable std::optional<BoundaryMemo> m_boundaryMemo;
};

} // namespace tarnwick
