#pragma once

#include "DomainModel/Event.h"
#include "PreparationContract/CachedTimelineContext.h"
#include "Support/Instant.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace tarnwick {

class TimelineContextHost;
struct TimelineContextInput;

// The subtitle line of the timeline's meetings and the hover preview: its
// mode, its text and caption for one event, and the background work that
// keeps on-device summaries of the meetings in view.
//
// A line comes from a fixed category rule, else from a summary in
// `contexts()`, else from the rule-based fallback; reading it never waits.
// `refresh()` decides which meetings get a summary and starts at most one
// summary task at a time, skipping the work when its inputs are unchanged.
// Main thread only. The model owns it and its host outlives it; every
// published write sends `changes`.
class TimelineContextSummaries final : public QObject {
    Q_OBJECT

public:
    // Meetings summarised per task, the first in view.
    static constexpr std::size_t targetLimit = 8;
    // A failed meeting is not asked about again for this long, which is also
    // the window in which an unchanged refresh does nothing.
    static constexpr double retrySeconds = 1200;

    static inline const QString cacheUnavailableStatus = QStringLiteral("Encrypted cache unavailable · summaries stay in memory");
    static inline const QString calendarContextStatus = QStringLiteral("Using calendar context");
    static inline const QString retryStatus = QStringLiteral("Using calendar context · summary unavailable; retry in 20 minutes");

    explicit TimelineContextSummaries(TimelineContextHost& host, QObject* parent = nullptr);
    ~TimelineContextSummaries() override;

    // ---- The subtitle ----------------------------------------------------------

    // "context", "time" or "title"; the context wins when both are on.
    QString subtitleMode() const;
    // Sets both flags from the mode; a mode other than "title" also makes the
    // blocks tall enough for a second line, unless the style's native tile
    // has room of its own.
    void setSubtitleMode(const QString& mode);
    // The block height a second line needs at a font size: both lines, 12
    // points of room, kept within [44, 52].
    static double twoLineBlockHeight(double fontSize);

    struct Line {
        QString text;
        // The source label, ": " and the text.
        QString caption;
        bool operator==(const Line&) const = default;
    };
    // Both from one reading of the event. Kept per event until the event,
    // the summaries or a setting they depend on changes, or a summary shown
    // expires: every redraw of the timeline asks again for each tile.
    Line line(const Event& event) const;
    QString context(const Event& event) const { return line(event).text; }
    // The line's source, ": " and the line.
    QString caption(const Event& event) const { return line(event).caption; }

    // ---- The summaries ---------------------------------------------------------

    void refresh();
    // While the timeline scrolls, a changed viewport only marks a refresh as due.
    void deferRefresh() { m_browsePending = true; }
    // The scroll ended: the refresh that was due runs, unless the model stopped.
    void flushDeferred();
    // Preparation was switched off: the running task ends and the summaries
    // shown go; the failures and their retry times stay.
    void suspend();
    // The next refresh starts a task even when nothing else changed.
    void clearSignature() { m_signature.clear(); }
    // Ends the running task at its next guard, writing nothing; for the
    // owner's teardown.
    void cancelTask()
    {
        ++m_revision;
        m_stop.request_stop();
    }

    // By cache key: the summaries ready to show, and when each failed key
    // may be tried again.
    const std::map<QString, CachedTimelineContext>& contexts() const { return m_contexts; }
    const std::map<QString, Instant>& failures() const { return m_failures; }
    const QString& signature() const { return m_signature; }
    qint64 revision() const { return m_revision; }
    bool hasRun() const { return m_hasRun; }
    bool browsePending() const { return m_browsePending; }
    const QString& status() const { return m_status; }
    // Ends once the task started last has ended (at once when none runs).
    QCoro::Task<> idle();

Q_SIGNALS:
    void changes();
    void contextsChanged();
    void statusChanged();

private:
    struct Target {
        Event event;
        QString key;
    };
    // What a task works on, fixed when its refresh started it.
    struct Run {
        qint64 revision = 0;
        std::set<QString> retained;
        std::vector<Target> targets;
        Instant now;
        bool useModel = false;
    };

    // What every kept line depends on besides its event.
    struct LineInputs {
        bool useAI = false;
        QString source;
        bool demo = false;
        quint64 contextsGeneration = 0;
        bool operator==(const LineInputs&) const = default;
    };
    // What a line reads of its event, kept in place of a copy of the event
    // (thousands of lines are kept): its colour, reminders or attachments
    // change no line.
    struct LineSource {
        struct Guest {
            QString name;
            bool declined = false;
        };
        QString calendarID;
        QString title;
        Instant start;
        Instant end;
        QString location;
        QStringList linkTexts;
        std::optional<std::vector<Guest>> guests;
        std::optional<QString> detail;

        static LineSource of(const Event& event);
        // Whether `event` would give the same line as the event read.
        bool matches(const Event& event) const;
    };
    struct KeptLine {
        LineSource source;
        Line line;
        std::optional<Instant> shownUntil; // absent: no summary shown, so no expiry
    };

    KeptLine makeLine(const Event& event) const;
    // The summary of a qualifying event that may be shown now; none otherwise.
    const CachedTimelineContext* shownSummary(const Event& event, const TimelineContextInput& input) const;
    // Waits for `previous`, prunes the cache, then finds or makes the
    // targets' summaries. Ends without writing once the object is gone,
    // `stop` is requested or the revision moved on.
    QCoro::Task<> summarise(QCoro::Task<> previous, Run run, std::stop_token stop);
    void setStatus(QString value);
    void setContext(const QString& key, CachedTimelineContext context);
    void replaceContexts(std::map<QString, CachedTimelineContext> value);

    ThreadAffinity m_thread;
    TimelineContextHost& m_host;

    std::map<QString, CachedTimelineContext> m_contexts;
    quint64 m_contextsGeneration = 0; // raised by every change of `m_contexts`
    mutable LineInputs m_keptInputs;
    mutable QHash<QString, KeptLine> m_keptLines; // by event id
    std::map<QString, Instant> m_failures;
    QString m_signature; // empty: no task started since the last reset
    qint64 m_revision = 0;
    bool m_hasRun = false;
    bool m_browsePending = false;
    QString m_status;
    // Requested when the task is replaced, suspended or torn down.
    std::stop_source m_stop;
    // The task started last; a newer one waits for it.
    QCoro::Task<> m_task;
};

} // namespace tarnwick
