#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelinePresentation/TimelineMetrics.h"
#include "TimelinePresentation/TimelinePlot.h"

#include <QLocale>
#include <QRectF>
#include <QString>
#include <QTimeZone>

#include <limits>
#include <optional>
#include <vector>

namespace tarnwick {

// The morning brief shortcut beside the now line: which events the morning
// counts, whether today's calendar can be trusted, when the shortcut shows,
// when that must be decided again, and where it is drawn.
namespace MorningShortcut {

inline constexpr int hiddenDatesLimit = 366;
inline constexpr double frameSide = 28;

// A copy marked as context when its calendar's role or a context rule (one
// per line, matched in the title ignoring case) says so.
Event contextMarked(const Event& event, const Settings& settings, const QLocale& locale);

// Today's events of the enabled calendars, marked, for the morning brief.
std::vector<Event> briefEvents(const std::vector<Event>& events, const Settings& settings, Instant now,
    const QTimeZone& zone, const QLocale& locale);
// `MorningBrief::boundary` of those events, found without copying them.
Instant briefBoundary(const std::vector<Event>& events, const Settings& settings, Instant now, const QTimeZone& zone,
    const QLocale& locale, qint64 cutoffMinutes);

struct VerificationInputs {
    bool demo = false;
    bool fullAccess = false;
    bool hasMeetingCalendar = false;
    int refreshFailures = 0;
    std::optional<Instant> lastRead;
    std::optional<Viewport> loadedRange;
    Instant now;
};

// Today's calendar data are complete and fresh: full access, a meeting
// calendar, no failing refresh, a read at most 15 minutes old and a loaded
// range from the start of today (in `zone`) past now.
bool hasVerifiedTodaySchedule(const VerificationInputs& inputs, const QTimeZone& zone);

// Eight fields joined by "|": an unchanged evaluation costs building and
// comparing this one short text.
QString evaluationKey(bool unreadBriefReady, bool busy, const QString& dayKey, const QString& zoneID,
    qint64 eligibilityRevision, qint64 cutoffMinutes, bool verifiedToday, bool hidden);

// The list with the day appended and only the newest 366 entries kept.
QStringList withHiddenDay(QStringList hiddenDates, const QString& dayKey);

struct FrameInputs {
    TimelinePlot::ShortcutRoom room;
    TimelineMetrics metrics;
    double plotMinX = 0;
};

// 28 × 28 points, 6 points before the now line, centred between the top of
// the lane area and its floor, in the plot's coordinates; none when it would
// not fit or would cross the widget's leading or the plot's trailing edge.
std::optional<QRectF> frame(const FrameInputs& inputs);

} // namespace MorningShortcut

// What the evaluation needs of the morning brief feature, the settings store
// and the boundary timer, whose owners live elsewhere.
class MorningBoundaryHost {
public:
    virtual ~MorningBoundaryHost() = default;

    virtual bool briefBusy() const = 0;
    // An unread publication whose content snapshot names today's delivery;
    // the snapshot is read only when a publication is unread.
    virtual bool unreadBriefReady(Instant now, const QTimeZone& zone) const = 0;
    // `MorningBrief::boundary` of today's brief events; asked only on a full
    // evaluation.
    virtual Instant meetingBoundary(Instant now, const QTimeZone& zone, qint64 cutoffMinutes) const = 0;
    // Persists the settings and runs the settings change handling.
    virtual void storeSettings(const Settings& settings) = 0;

    virtual std::optional<Instant> timerFireDate() const = 0;
    virtual void armTimer(Instant fireDate) = 0;
    virtual void cancelTimer() = 0;
};

// The host as a record, counting what it was asked; for tests and check runs.
class MemoryMorningBoundaryHost final : public MorningBoundaryHost {
public:
    bool busy = false;
    bool unread = false;
    bool snapshotMatches = false;
    std::vector<Event> events;
    std::optional<Settings> stored;
    std::optional<Instant> fireDate;
    mutable int snapshotReads = 0;
    mutable int eventReads = 0;
    int storeCount = 0;
    int armCount = 0;

    bool briefBusy() const override { return busy; }
    bool unreadBriefReady(Instant, const QTimeZone&) const override;
    Instant meetingBoundary(Instant now, const QTimeZone& zone, qint64 cutoffMinutes) const override;
    void storeSettings(const Settings& settings) override;
    std::optional<Instant> timerFireDate() const override { return fireDate; }
    void armTimer(Instant date) override;
    void cancelTimer() override { fireDate.reset(); }
};

// Decides whether the morning shortcut shows, once a second and at each
// boundary. An evaluation whose key is unchanged before the next boundary
// touches nothing.
class MorningBoundary {
public:
    struct Inputs {
        bool stopped = false;
        bool timersAllowed = true; // not in a check run or in demo mode
        Instant now;
        QTimeZone zone;
        qint64 eligibilityRevision = 0;
        bool verifiedToday = false;
    };

    // Returns whether a full evaluation ran.
    bool update(const Inputs& inputs, const Settings& settings, MorningBoundaryHost& host);

    bool visible() const { return m_visible; }
    Instant nextBoundary() const { return m_nextBoundary; }
    const QString& evaluationKey() const { return m_key; }

private:
    void hide(MorningBoundaryHost& host);
    void armTimer(bool timersAllowed, MorningBoundaryHost& host) const;

    bool m_visible = false;
    QString m_key;
    Instant m_nextBoundary{-std::numeric_limits<double>::max()};
};

} // namespace tarnwick
