#pragma once

#include "AppModel/TaskScheduler.h"
#include "CalendarSources/CalendarProvider.h"
#include "CalendarSources/Google/GoogleFailure.h"
#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "Support/ThreadAffinity.h"

#include <QObject>
#include <QSet>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <stop_token>
#include <vector>

namespace tarnwick {

class AppModel;

// Keeps the model's calendars and events read from the selected source: one
// read at a time, a refresh asked for meanwhile owed once, results of a
// replaced source or a stopped model dropped, and a jittered timer that backs
// off after failures. The model owns it; the state views read stays in the
// calendar slice, but for the read's timings and whether it is the first.
// Every write of those sends `changes`.
class CalendarRefresh final : public QObject {
    Q_OBJECT

public:
    // `random` draws uniformly from [0, 1].
    CalendarRefresh(AppModel& model, TaskScheduler& scheduler, std::function<double()> random);
    ~CalendarRefresh() override;
    CalendarRefresh(const CalendarRefresh&) = delete;
    CalendarRefresh& operator=(const CalendarRefresh&) = delete;

    // The pause before the next timed read: 22.5 s to 37.5 s while reads
    // succeed, doubling per failure up to three times, never above 300 s.
    static double backoffInterval(int failures, double u);
    // From the start of the day before the earlier of the shown start and
    // now, to the later of the shown end plus a day and today's start plus
    // eight days; calendar days in `zone`.
    static Viewport readRange(Instant now, const Viewport& shown, const QTimeZone& zone);
    // A generator over [0, 1] seeded by the system, held by its caller.
    static std::function<double()> systemRandom();

    // Starts a read of the selected source unless one runs.
    void refresh();
    // Re-arms the timer; nothing before the background work started.
    void scheduleRefresh();
    // A refresh 0.35 s from now; a newer request replaces a waiting one.
    void scheduleDeferredRefresh();
    // Makes a read the model's canonical calendars and events; says whether
    // the events changed.
    bool apply(std::vector<CalendarInfo> calendars, std::vector<Event> events);
    // The source changed: whatever is in flight belongs to the old one.
    void sourceReplaced();
    // Empties what was loaded because the permission is not full access.
    void clearForLostPermission(const QString& permission);
    void stop();
    // Shown as the connection error until the next Google read starts.
    void noteKeyringProblem(QString sentence);

    bool backgroundStarted() const { return m_backgroundStarted; }
    void setBackgroundStarted(bool value) { m_backgroundStarted = value; }
    bool refreshAgain() const { return m_refreshAgain; }
    void setRefreshAgain(bool value) { m_refreshAgain = value; }
    int refreshFailures() const { return m_refreshFailures; }
    // Why the last read of the calendar-store source failed; none after a
    // read that succeeded, and before the first.
    std::optional<CalendarSourceErrorCode> lastFailure() const { return m_lastFailure; }
    // What the strip says while a read runs over no meetings or over
    // last-known ones: "Loading your meetings…", or how many calendars the
    // read is opening when they are many.
    QString loadingText() const;
    static QString openingText(int calendars);
    // The titles of the calendars the last applied read found still in their
    // first fetch from a server: their meetings may not be shown yet.
    const std::vector<QString>& fetchingCalendars() const { return m_fetching; }
    void setRefreshFailures(int value) { m_refreshFailures = value; }
    const std::optional<Viewport>& loadedRange() const { return m_loadedRange; }
    void setLoadedRange(std::optional<Viewport> value) { m_loadedRange = value; }
    // Raised whenever an applied read changed calendars or events.
    qint64 generation() const { return m_generation; }
    void raiseGeneration() { ++m_generation; }
    bool initializeConnectedCalendars() const { return m_initializeConnectedCalendars; }
    void setInitializeConnectedCalendars(bool value) { m_initializeConnectedCalendars = value; }
    bool timerArmed() const { return m_timer && m_timer->isPending(); }
    bool deferredRefreshPending() const { return m_deferred && m_deferred->isPending(); }
    // The read range for the model's present date and viewport.
    Viewport currentReadRange() const;

    // The stages of the Google reads, the last 30.
    const std::vector<LoadTiming>& loadTimings() const { return m_loadTimings; }
    void setLoadTimings(std::vector<LoadTiming> value);
    // The read running is the first of the source.
    bool initialLoad() const { return m_initialLoad; }
    void setInitialLoad(bool value);

Q_SIGNALS:
    void changes();
    void loadTimingsChanged();

private:
    // The revision of the read whose events the model shows, while it shows
    // that list.
    struct HeldRead {
        QByteArray revision;
        std::shared_ptr<const std::vector<Event>> events;
    };

    // apply(), and a read that the source cut short said on the status line.
    void applyRead(CalendarReadResult result);
    // apply() of a read's events, or of none when the source found them
    // unchanged since the shown ones; the read's revision is held with them.
    // A list the source shared is in timeline order already and is kept as
    // it is, not copied.
    using ReadEvents = std::variant<std::monostate, std::vector<Event>, std::shared_ptr<const std::vector<Event>>>;
    bool applyEvents(std::vector<CalendarInfo> calendars, ReadEvents events, std::optional<QByteArray> revision);
    // The revision to hand the source: that of the events shown, if known.
    QByteArray heldRevision() const;
    // Once a read has ended, whether or not it brought anything.
    void lookForGreetingName();
    void readGoogle();
    void googleFinished(qint64 revision, const QSet<QString>& ids, Viewport range, GoogleResult<CalendarReadResult> result);
    bool googleReadCurrent(qint64 revision) const;
    void readAsynchronously(AsyncCalendarReading& source, Viewport range);
    void readSynchronously(CalendarProvider& source, Viewport range);
    void asyncFinished(qint64 revision, const QSet<QString>& ids, Viewport range, CalendarResult<CalendarReadResult> result);
    void finish(qint64 revision);
    // Refreshes once the source, still being reached, is.
    void readWhenReached(CalendarProvider& source);

    ThreadAffinity m_thread;
    AppModel& m_model;
    TaskScheduler& m_scheduler;
    std::function<double()> m_random;
    // Completions of reads are delivered through this; it goes with us.
    std::unique_ptr<QObject> m_context;
    std::stop_source m_readStop;
    std::unique_ptr<ScheduledTask> m_timer;
    std::unique_ptr<ScheduledTask> m_deferred;
    // Freed heap pages handed back a moment after a changed read is shown.
    std::unique_ptr<ScheduledTask> m_release;
    bool m_backgroundStarted = false;
    bool m_refreshAgain = false;
    bool m_awaitingAccess = false; // a refresh waits for the source to be reached
    int m_refreshFailures = 0;
    std::optional<CalendarSourceErrorCode> m_lastFailure;
    std::vector<QString> m_fetching;
    std::optional<Viewport> m_loadedRange;
    qint64 m_generation = 0;
    bool m_initializeConnectedCalendars = false;
    std::optional<QString> m_keyringProblem;
    std::vector<LoadTiming> m_loadTimings;
    bool m_initialLoad = false;
    std::optional<QString> m_opening; // of the read running now
    bool m_observingOpening = false;
    std::optional<HeldRead> m_held;
};

} // namespace tarnwick
