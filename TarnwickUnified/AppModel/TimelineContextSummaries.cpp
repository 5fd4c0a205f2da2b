#include "AppModel/TimelineContextSummaries.h"

#include "AppModel/TimelineContextHost.h"
#include "Briefs/TimelineContextCaching.h"
#include "DomainModel/AppearanceOptions.h"
#include "OnDevice/MeetingIntelligence.h"
#include "Support/ObservableField.h"
#include "TimelinePresentation/TimelineContextInput.h"

#include <QCryptographicHash>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace tarnwick {

namespace {

const QString timelineSummaryContextMode = QStringLiteral("context");
const QString timelineSummaryTimeMode = QStringLiteral("time");
const QString timelineSummaryTitleMode = QStringLiteral("title");

constexpr qsizetype timelineSummaryLength = 100;

// A timeline window of 1200 s: an unchanged refresh passes once per window.
qint64 timelineSummaryWindow(Instant now)
{
    return qint64(std::floor(now.unixSeconds() / TimelineContextSummaries::retrySeconds));
}

} // namespace

TimelineContextSummaries::TimelineContextSummaries(TimelineContextHost& host, QObject* parent)
    : QObject(parent),
      m_host(host)
{
}

TimelineContextSummaries::~TimelineContextSummaries() { m_stop.request_stop(); }

// ---- The subtitle ------------------------------------------------------------------

QString TimelineContextSummaries::subtitleMode() const
{
    const Settings& settings = m_host.settings();
    if (settings.eventShowContext)
        return timelineSummaryContextMode;
    return settings.eventShowTime ? timelineSummaryTimeMode : timelineSummaryTitleMode;
}

double TimelineContextSummaries::twoLineBlockHeight(double fontSize)
{
    const double title = std::ceil(fontSize * 1.25);
    const double subtitle = std::ceil(std::max(fontSize * 0.75, 9.0) * 1.25);
    return std::clamp(title + subtitle + 12, 44.0, 52.0);
}

void TimelineContextSummaries::setSubtitleMode(const QString& mode)
{
    m_thread.check();
    Settings next = m_host.settings();
    next.eventShowContext = mode == timelineSummaryContextMode;
    next.eventShowTime = mode == timelineSummaryTimeMode;
    // Any mode but the title alone needs room for the second line; an
    // unknown one too.
    if (mode != timelineSummaryTitleMode && !usesNativeTile(next.meetingBlockStyle)) {
        next.eventBlockHeight = std::max(next.eventBlockHeight, twoLineBlockHeight(next.eventFontSize));
        next.fitDockHeight = true;
    }
    m_host.writeSettings(std::move(next));
}

const CachedTimelineContext* TimelineContextSummaries::shownSummary(const Event& event, const TimelineContextInput& input) const
{
    // Nothing to find without summaries: the key's digest is skipped then.
    if (m_contexts.empty())
        return nullptr;
    const Settings& settings = m_host.settings();
    if (!settings.timelineContextUseAI || !input.hasGroundedAgenda())
        return nullptr;
    const auto found = m_contexts.find(TimelineContextInput::cacheKey(event, settings.calendarSource));
    if (found == m_contexts.end() || !(found->second.expiresAt() > m_host.currentDate()))
        return nullptr;
    if (!TimelineSubtitles::isUsableTimelineSubtitle(found->second.text, input))
        return nullptr;
    return &found->second;
}

TimelineContextSummaries::Line TimelineContextSummaries::line(const Event& event) const
{
    m_thread.check();
    const Settings& settings = m_host.settings();
    LineInputs inputs{.useAI = settings.timelineContextUseAI, .source = settings.calendarSource, .demo = m_host.demo(),
        .contextsGeneration = m_contextsGeneration};
    // A day of edits or browsing must not grow the lines kept without bound.
    if (inputs != m_keptInputs || m_keptLines.size() > 4096) {
        m_keptLines.clear();
        m_keptInputs = std::move(inputs);
    }
    if (const auto kept = m_keptLines.constFind(event.id); kept != m_keptLines.cend() && kept->source.matches(event)
        && (!kept->shownUntil || m_host.currentDate() < *kept->shownUntil))
        return kept->line;
    return m_keptLines.insert(event.id, makeLine(event))->line;
}

TimelineContextSummaries::LineSource TimelineContextSummaries::LineSource::of(const Event& event)
{
    LineSource source{.calendarID = event.calendarID,
        .title = event.title,
        .start = event.start,
        .end = event.end,
        .location = event.location,
        .detail = event.detail};
    source.linkTexts.reserve(qsizetype(event.links.size()));
    for (const WebLink& link : event.links)
        source.linkTexts.append(link.text());
    if (event.attendees) {
        auto& guests = source.guests.emplace();
        guests.reserve(event.attendees->size());
        for (const Attendee& attendee : *event.attendees)
            guests.push_back({.name = attendee.name, .declined = attendee.attendance == Attendance::declined});
    }
    return source;
}

bool TimelineContextSummaries::LineSource::matches(const Event& event) const
{
    if (title != event.title || start != event.start || end != event.end || calendarID != event.calendarID
        || location != event.location || detail != event.detail || linkTexts.size() != qsizetype(event.links.size())
        || guests.has_value() != event.attendees.has_value())
        return false;
    for (qsizetype i = 0; i < linkTexts.size(); ++i) {
        if (linkTexts[i] != event.links[std::size_t(i)].text())
            return false;
    }
    if (!guests)
        return true;
    const QList<Attendee>& attendees = *event.attendees;
    return std::equal(guests->begin(), guests->end(), attendees.begin(), attendees.end(),
        [](const Guest& guest, const Attendee& attendee) {
            return guest.name == attendee.name && guest.declined == (attendee.attendance == Attendance::declined);
        });
}

TimelineContextSummaries::KeptLine TimelineContextSummaries::makeLine(const Event& event) const
{
    const TimelineContextInput input = TimelineContextInput::make(event);
    std::optional<Instant> shownUntil;
    QString label = QStringLiteral("Calendar context");
    QString text;
    // 1. A fixed line for meals, breaks and personal time.
    if (auto fixed = TimelineSubtitles::categorySubtitle(input)) {
        text = std::move(*fixed);
    } else if (const CachedTimelineContext* summary = shownSummary(event, input)) {
        // 2. A summary that is still fresh and still acceptable.
        text = summary->text;
        shownUntil = summary->expiresAt();
        label = QStringLiteral("On-device AI · cached on-device summary; verify against event details");
    } else {
        // 3. The rule-based line.
        text = TimelineSubtitles::fallbackSubtitle(input);
    }
    if (m_host.demo())
        label = QStringLiteral("Synthetic calendar context");
    return {.source = LineSource::of(event), .line = {.text = text, .caption = label + QStringLiteral(": ") + text}, .shownUntil = shownUntil};
}

// ---- The summaries -------------------------------------------------------------------

void TimelineContextSummaries::refresh()
{
    m_thread.check();
    const Settings& settings = m_host.settings();
    // 1. Entry checks. Once a refresh has run, switching the line off still
    //    lets one refresh prune what is no longer needed.
    if (!settings.assistantEnabled || m_host.preparingForUpdate() || m_host.demo() || !m_host.backgroundStarted())
        return;
    if (!settings.eventShowContext && !m_hasRun)
        return;
    // 2. Passed once.
    m_hasRun = true;

    // 3. Candidates: the timed eligible events by start, then id. Pointers:
    //    the unchanged refresh is frequent and copies nothing.
    const std::vector<Event>& eligible = m_host.eligibleEvents();
    std::vector<const Event*> candidates;
    candidates.reserve(eligible.size());
    for (const Event& event : eligible) {
        if (!event.allDay)
            candidates.push_back(&event);
    }
    std::sort(candidates.begin(), candidates.end(), [](const Event* a, const Event* b) {
        if (a->start != b->start)
            return a->start < b->start;
        return a->id < b->id;
    });

    // 4. Targets: the first candidates in view, each key computed once.
    const Viewport viewport = m_host.viewport();
    std::vector<QString> keys;
    keys.reserve(candidates.size());
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Event& event = *candidates[i];
        keys.push_back(TimelineContextInput::cacheKey(event, settings.calendarSource));
        if (targets.size() < targetLimit && event.start < viewport.end && event.end > viewport.start)
            targets.push_back(i);
    }

    // 5. Retained: every candidate's key, so a meeting in view beyond the
    //    first eight keeps the summary it has.
    std::vector<QString> retained = keys;
    std::sort(retained.begin(), retained.end());
    retained.erase(std::unique(retained.begin(), retained.end()), retained.end());

    // 6. The model may be asked only with full access to a live calendar.
    const bool useModel = settings.eventShowContext && settings.timelineContextUseAI && m_host.intelligence().available()
        && m_host.calendarFullAccess() && !m_host.showingLastKnownEvents();

    // 7. Signature: the keys, the switches and the time window, kept as
    //    their digest: the keys of every meeting held would otherwise stay
    //    in memory until the next refresh.
    const Instant now = m_host.currentDate();
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    QCryptographicHash digest(QCryptographicHash::Sha256);
    const auto add = [&digest](const QString& text) {
        digest.addData(QByteArrayView(reinterpret_cast<const char*>(text.constData()), text.size() * qsizetype(sizeof(QChar))));
    };
    for (const QString& key : retained)
        add(key);
    // The targets apart from the retained keys, as two lists of keys read.
    add(QStringLiteral("|"));
    for (const std::size_t index : targets)
        add(keys[index]);
    add(flag(settings.eventShowContext) + QLatin1Char('-') + flag(settings.timelineContextUseAI) + QLatin1Char('-')
        + flag(useModel) + QLatin1Char('-') + QString::number(timelineSummaryWindow(now)));
    QString signature = QString::fromLatin1(digest.result().toHex());

    // 8. Nothing relevant changed.
    if (signature == m_signature)
        return;

    // 9. A new task, which waits for the one it replaces.
    m_signature = std::move(signature);
    Run run{.revision = ++m_revision, .now = now, .useModel = useModel};
    QCoro::Task<> previous = std::move(m_task);
    m_stop.request_stop();
    m_stop = std::stop_source();
    run.retained = std::set<QString>(retained.begin(), retained.end());
    run.targets.reserve(targets.size());
    for (const std::size_t index : targets)
        run.targets.push_back({.event = *candidates[index], .key = keys[index]});

    // 10. Only retained summaries that are still fresh.
    std::map<QString, CachedTimelineContext> kept = m_contexts;
    std::erase_if(kept, [&](const auto& entry) {
        return !run.retained.contains(entry.first) || !(entry.second.expiresAt() > now);
    });
    replaceContexts(std::move(kept));
    // 11. Only retained failures still waiting for their retry time.
    std::erase_if(m_failures, [&](const auto& entry) { return !run.retained.contains(entry.first) || !(entry.second > now); });

    // 12. The task.
    m_task = summarise(std::move(previous), std::move(run), m_stop.get_token());
}

QCoro::Task<> TimelineContextSummaries::summarise(QCoro::Task<> previous, Run run, std::stop_token stop)
{
    const QPointer<TimelineContextSummaries> self(this);
    // Checked after every wait, before anything is written.
    const std::function<bool()> stale = [&] { return !self || stop.stop_requested() || m_revision != run.revision; };

    // 1. After the task this one replaces.
    if (!previous.isReady())
        co_await std::move(previous);
    // 2. Guard.
    if (stale())
        co_return;
    // 3. Prune the cache to the retained keys; a failure is reported below.
    //    Handed over: the finished task is kept until the next one starts,
    //    and would hold the keys of every meeting till then.
    auto pruning = m_host.cache().prune(std::exchange(run.retained, {}));
    const Result<void, PrepCacheError> pruned = co_await std::move(pruning);
    const bool cacheFailed = !pruned;
    // 4. Guard.
    if (stale())
        co_return;
    // 5. With the line off the task only pruned.
    if (!m_host.settings().eventShowContext)
        co_return;
    // 6. Status.
    const bool useAI = m_host.settings().timelineContextUseAI;
    if (cacheFailed)
        setStatus(cacheUnavailableStatus);
    else
        setStatus(useAI ? m_host.intelligence().statusText() : calendarContextStatus);
    // 7. Summaries only when asked for.
    if (!useAI)
        co_return;

    // 8. Each target in order.
    for (const Target& target : run.targets) {
        // 8.1. Worth a summary at all.
        const TimelineContextInput input = TimelineContextInput::make(target.event);
        if (!input.hasGroundedAgenda())
            continue;
        // 8.2. Guard.
        if (stale())
            co_return;
        // 8.3. Already shown, or failed and waiting.
        if (m_contexts.contains(target.key) || m_failures.contains(target.key))
            continue;
        // 8.4. The cache; a failed look-up reads as no entry.
        auto lookingUp = m_host.cache().context(target.key, run.now);
        Result<std::optional<CachedTimelineContext>, PrepCacheError> found = co_await std::move(lookingUp);
        if (stale())
            co_return;
        if (!found)
            setStatus(cacheUnavailableStatus);
        // 8.5. A usable cached summary is shown as it is.
        if (found && *found && TimelineSubtitles::isUsableTimelineSubtitle((*found)->text, input)) {
            setContext(target.key, std::move(**found));
            continue;
        }
        // 8.6. Generation only where it is allowed.
        if (!run.useModel)
            continue;
        // 8.7. Ask the model.
        auto asking = m_host.intelligence().timelineSubtitle(target.event, stop);
        const IntelligenceResult<QString> answer = co_await std::move(asking);
        // 8.10. A cancelled task records no failure.
        if (stale())
            co_return;
        // 8.8. One collapsed line that passes the subtitle test.
        const QString text = answer ? TimelineSubtitles::collapsedText(*answer, timelineSummaryLength) : QString();
        if (!answer || !TimelineSubtitles::isUsableTimelineSubtitle(text, input)) {
            // 8.10. Failure: not tried again for 1200 s.
            m_failures[target.key] = run.now + retrySeconds;
            setStatus(retryStatus);
            continue;
        }
        // 8.9. Stored, and shown even when the cache refuses it.
        CachedTimelineContext context{.key = target.key, .text = text, .generatedAt = run.now};
        auto storing = m_host.cache().store(context);
        const Result<void, PrepCacheError> stored = co_await std::move(storing);
        if (stale())
            co_return;
        if (!stored)
            setStatus(cacheUnavailableStatus);
        setContext(target.key, std::move(context));
    }
    // 9. The status keeps its last value until the next task.
}

void TimelineContextSummaries::flushDeferred()
{
    m_thread.check();
    if (!m_browsePending)
        return;
    m_browsePending = false;
    if (!m_host.stopped())
        refresh();
}

void TimelineContextSummaries::suspend()
{
    m_thread.check();
    ++m_revision;
    m_signature.clear();
    m_stop.request_stop();
    m_stop = std::stop_source();
    // Let go: the task ends at its next guard, and no later task waits for it.
    m_task = QCoro::Task<>();
    replaceContexts({});
}

QCoro::Task<> TimelineContextSummaries::idle()
{
    // Awaited where it is kept: the task runs on whoever holds it.
    if (!m_task.isReady())
        co_await m_task;
}

void TimelineContextSummaries::setStatus(QString value)
{
    Observable::write(this, m_status, std::move(value), &TimelineContextSummaries::statusChanged);
}

void TimelineContextSummaries::setContext(const QString& key, CachedTimelineContext context)
{
    m_contexts.insert_or_assign(key, std::move(context));
    ++m_contextsGeneration;
    Q_EMIT changes();
    Q_EMIT contextsChanged();
}

void TimelineContextSummaries::replaceContexts(std::map<QString, CachedTimelineContext> value)
{
    if (Observable::write(this, m_contexts, std::move(value), &TimelineContextSummaries::contextsChanged))
        ++m_contextsGeneration;
}

} // namespace tarnwick
