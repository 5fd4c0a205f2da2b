#include "TimelinePresentation/MorningBoundary.h"

#include "Support/LocalTime.h"
#include "TimelineGeometry/MorningBrief.h"
#include "TimelinePresentation/GreetingName.h"

#include <algorithm>

namespace tarnwick {

namespace MorningShortcut {

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029);
}

// Trims white space but keeps line breaks.
QString trimmedRule(const QString& rule)
{
    qsizetype first = 0;
    qsizetype last = rule.size();
    while (first < last && rule.at(first).isSpace() && !isLineBreak(rule.at(first)))
        ++first;
    while (last > first && rule.at(last - 1).isSpace() && !isLineBreak(rule.at(last - 1)))
        --last;
    return rule.mid(first, last - first);
}

QString word(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

namespace {

Category markedCategory(const Event& event, const Settings& settings, const QLocale& locale)
{
    const auto role = settings.roles.find(event.calendarID);
    if (role != settings.roles.end() && role->second == CalendarRole::context)
        return Category::context;
    if (!settings.rulesEnabled)
        return event.category;
    const QString title = locale.toLower(event.title);
    for (const QString& piece : settings.contextRules.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString rule = trimmedRule(piece);
        if (!rule.isEmpty() && title.contains(locale.toLower(rule)))
            return Category::context;
    }
    return event.category;
}

// Today's events of the enabled calendars that the morning counts, pointing
// into `events`: marking changes none of what that choice reads.
std::vector<const Event*> briefRefs(const std::vector<Event>& events, const Settings& settings, Instant now,
    const QTimeZone& zone)
{
    // Only today's events are marked: the brief keeps nothing else, and the
    // rules' text search is the costly part.
    const QDate date = LocalTime::dateOf(now, zone);
    const Instant dayStart = LocalTime::startOfDay(date, zone);
    const Instant dayEnd = LocalTime::startOfDay(date.addDays(1), zone);
    std::vector<const Event*> today;
    for (const Event& event : events) {
        if (event.start < dayEnd && event.end > dayStart && GreetingName::enabledCalendar(settings.roles, event.calendarID))
            today.push_back(&event);
    }
    return MorningBrief::eventRefs(today, now, zone);
}

} // namespace

Event contextMarked(const Event& event, const Settings& settings, const QLocale& locale)
{
    Event marked = event;
    marked.category = markedCategory(event, settings, locale);
    return marked;
}

std::vector<Event> briefEvents(const std::vector<Event>& events, const Settings& settings, Instant now,
    const QTimeZone& zone, const QLocale& locale)
{
    std::vector<Event> kept;
    for (const Event* event : briefRefs(events, settings, now, zone))
        kept.push_back(contextMarked(*event, settings, locale));
    return kept;
}

Instant briefBoundary(const std::vector<Event>& events, const Settings& settings, Instant now, const QTimeZone& zone,
    const QLocale& locale, qint64 cutoffMinutes)
{
    // The brief's events are already the morning's own, so the boundary only
    // looks for their first timed meeting, reading each one's marked category.
    Instant result = MorningBrief::boundary({}, now, zone, cutoffMinutes);
    for (const Event* event : briefRefs(events, settings, now, zone)) {
        if (!event->allDay && markedCategory(*event, settings, locale) == Category::meeting)
            result = min(result, event->start);
    }
    return result;
}

bool hasVerifiedTodaySchedule(const VerificationInputs& inputs, const QTimeZone& zone)
{
    if (inputs.demo)
        return true;
    if (!inputs.fullAccess || !inputs.hasMeetingCalendar || inputs.refreshFailures != 0)
        return false;
    // A read later than now (a clock set back) still counts as fresh.
    if (!inputs.lastRead || inputs.now - *inputs.lastRead > 900)
        return false;
    if (!inputs.loadedRange)
        return false;
    const Instant todayStart = LocalTime::startOfDay(LocalTime::dateOf(inputs.now, zone), zone);
    return inputs.loadedRange->start <= todayStart && inputs.loadedRange->end > inputs.now;
}

QString evaluationKey(bool unreadBriefReady, bool busy, const QString& dayKey, const QString& zoneID,
    qint64 eligibilityRevision, qint64 cutoffMinutes, bool verifiedToday, bool hidden)
{
    return QStringList{word(unreadBriefReady), word(busy), dayKey, zoneID, QString::number(eligibilityRevision),
        QString::number(cutoffMinutes), word(verifiedToday), word(hidden)}
        .join(QLatin1Char('|'));
}

QStringList withHiddenDay(QStringList hiddenDates, const QString& dayKey)
{
    hiddenDates.append(dayKey);
    if (hiddenDates.size() > hiddenDatesLimit)
        hiddenDates = hiddenDates.mid(hiddenDates.size() - hiddenDatesLimit);
    return hiddenDates;
}

std::optional<QRectF> frame(const FrameInputs& inputs)
{
    if (!TimelinePlot::shortcutShown(inputs.room))
        return std::nullopt;

    const TimelineMetrics& metrics = inputs.metrics;
    const double nowX = plotX(inputs.room.viewport, inputs.room.now, metrics.width);
    const double top = metrics.rulerPosition == TimeRulerPosition::bottom ? 2 * metrics.scale : metrics.laneTop();
    const double band = std::max(0.0, metrics.laneFloor() - top);
    const QRectF result(nowX - 34, top + (band - frameSide) * 0.5, frameSide, frameSide);
    if (result.left() < -inputs.plotMinX || result.right() > metrics.width || band < frameSide)
        return std::nullopt;
    return result;
}

} // namespace MorningShortcut

bool MemoryMorningBoundaryHost::unreadBriefReady(Instant, const QTimeZone&) const
{
    if (!unread)
        return false;
    ++snapshotReads;
    return snapshotMatches;
}

Instant MemoryMorningBoundaryHost::meetingBoundary(Instant now, const QTimeZone& zone, qint64 cutoffMinutes) const
{
    ++eventReads;
    return MorningBrief::boundary(events, now, zone, cutoffMinutes);
}

void MemoryMorningBoundaryHost::storeSettings(const Settings& settings)
{
    stored = settings;
    ++storeCount;
}

void MemoryMorningBoundaryHost::armTimer(Instant date)
{
    fireDate = date;
    ++armCount;
}

void MorningBoundary::hide(MorningBoundaryHost& host)
{
    m_visible = false;
    host.cancelTimer();
}

void MorningBoundary::armTimer(bool timersAllowed, MorningBoundaryHost& host) const
{
    if (host.timerFireDate() == m_nextBoundary)
        return;
    // Check runs and the demo keep whatever timer exists; the tick still
    // re-evaluates every second.
    if (!timersAllowed)
        return;
    host.cancelTimer();
    host.armTimer(m_nextBoundary);
}

bool MorningBoundary::update(const Inputs& inputs, const Settings& settings, MorningBoundaryHost& host)
{
    // 1-2. Nothing while stopped; no shortcut and no timer without morning preparation.
    if (inputs.stopped)
        return false;
    if (!settings.morningPreparationEnabled()) {
        hide(host);
        return false;
    }

    // 3-6. The key; an unchanged one before the next boundary ends here.
    const Instant now = inputs.now;
    const QString dayKey = MorningBrief::dayKey(now, inputs.zone);
    const bool ready = host.unreadBriefReady(now, inputs.zone);
    const bool busy = host.briefBusy();
    const bool hidden = settings.morningBriefHiddenDates.contains(dayKey);
    const QString key = MorningShortcut::evaluationKey(ready, busy, dayKey, QString::fromUtf8(inputs.zone.id()),
        inputs.eligibilityRevision, settings.morningBriefCutoffMinutes, inputs.verifiedToday, hidden);
    if (key == m_key && now < m_nextBoundary)
        return false;
    m_key = key;

    // 7. The first meeting's boundary and the morning time itself.
    const Instant meetingBoundary
        = host.meetingBoundary(now, inputs.zone, settings.morningBriefCutoffMinutes);
    const Instant cutoff = MorningBrief::boundary({}, now, inputs.zone, settings.morningBriefCutoffMinutes);

    // 8. The next moment the answer can change.
    if (now < meetingBoundary)
        m_nextBoundary = meetingBoundary;
    else if (now < cutoff)
        m_nextBoundary = cutoff;
    else
        m_nextBoundary = LocalTime::startOfDay(LocalTime::dateOf(now, inputs.zone).addDays(1), inputs.zone);

    // 10. A day whose morning has passed is remembered as hidden.
    if (!hidden && ((inputs.verifiedToday && now >= meetingBoundary) || now >= cutoff)) {
        Settings changed = settings;
        changed.morningBriefHiddenDates = MorningShortcut::withHiddenDay(settings.morningBriefHiddenDates, dayKey);
        host.storeSettings(changed);
    }

    // 11-12. Shown before the morning time while a brief is ready or being
    // made, or on a verified, not hidden day before the first meeting.
    if (now >= cutoff) {
        hide(host);
        return true;
    }
    if (ready || busy) {
        m_visible = true;
        armTimer(inputs.timersAllowed, host);
        return true;
    }
    if (inputs.verifiedToday && !hidden) {
        m_visible = now < meetingBoundary;
        if (m_visible)
            armTimer(inputs.timersAllowed, host);
        else
            host.cancelTimer();
        return true;
    }
    hide(host);
    return true;
}

} // namespace tarnwick
