/*
 * Turns one snapshot of the model into the words shown for that moment. StatusInputs::read
 * collects the state once, and the text functions then work from that snapshot alone, save that
 * its time texts call back into the model. TimelineEngine picks the current, next and launchable
 * events; the functions here rank them against the setup state and word the result.
 * setupStatusText is the shared fallback, and nextMeetingText builds on statusText, so the
 * headline wording matters to code as well as to readers.
 */
#include "AppModel/StatusTexts.h"

#include "AppModel/AppModel.h"
#include "AppModel/WidgetGeometry.h"
#include "CalendarSources/CalendarProvider.h"
#include "Support/LocalTime.h"
#include "TimelineGeometry/AllDayBlockerPolicy.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace tarnwick {

namespace {

const QString separator = QStringLiteral(" · ");

bool fullAccess(const StatusInputs& in)
{
    return in.permission == CalendarPermission::fullAccess;
}

// The order is start, then finish: callers pass now for the time remaining, or an event's own
// start and end for its length.
QString countdownUntil(Instant from, Instant to)
{
    return TimelineEngine::countdown(to - from);
}

QString timeText(const StatusInputs& in, Instant instant, bool dated)
{
    // Calling an empty std::function would throw, so a snapshot built without one gets empty time
    // texts.
    return in.timeText ? in.timeText(instant, dated) : QString();
}

} // namespace

StatusInputs StatusInputs::read(AppModel& model)
{
    return StatusInputs{
        .now = model.currentDate(),
        .eligible = model.presentation().sharedEligibleEvents(),
        .readState = model.calendarState().readState(),
        .lastRead = model.calendarState().lastRead(),
        .hasLoadedEvents = !model.calendarState().events().empty(),
        .focusID = model.focusID(),
        .isStopped = model.isStopped(),
        .permission = model.calendarProvider().permission(),
        .setupState = model.calendarConnection().setupState(),
        .setupTitle = model.calendarConnection().setupStateTitle(),
        .hasMeetingCalendar = model.calendarConnection().hasMeetingCalendar(),
        .viewport = model.viewport(),
        .widgetWidth = model.widgetGeometry().widgetWidth(),
        .zone = model.timeZone(),
        .timeText = [&model](Instant instant, bool dated) { return model.timeText(instant, dated); },
    };
}

const std::vector<Event>& StatusInputs::eligibleEvents() const
{
    // Static because the caller gets a reference: a local vector would be gone by the time it is
    // read.
    static const std::vector<Event> none;
    return eligible ? *eligible : none;
}

namespace StatusTexts {

QString setupStatusText(const StatusInputs& in)
{
    // A setup state outranks the rest, even when access is full. Its own words, if given, win over
    // the general title of the state.
    if (in.setupState)
        return in.setupTitle.value_or(enumTitle(*in.setupState));
    if (!fullAccess(in))
        return in.readState;
    if (!in.hasMeetingCalendar)
        return QStringLiteral("Choose calendars in Settings");
    return TimelineEngine::status(in.eligibleEvents(), in.now, in.focusID);
}

StatusSummary statusText(const StatusInputs& in)
{
    const std::vector<Event> current = TimelineEngine::current(in.eligibleEvents(), in.now);
    // With one meeting in progress, a next one starting in exactly 300 s takes the headline and
    // one in 301 s does not.
    const std::vector<Event> next = TimelineEngine::next(in.eligibleEvents(), in.now);

    // Next: it starts within five minutes, or nothing is in progress.
    if (!next.empty() && (current.empty() || next.front().start - in.now <= 300)) {
        const Event& first = next.front();
        StatusSummary summary;
        // A countdown while the start lies in the visible window, else a dated time.
        // nextMeetingText looks for the prefix "Next in", so the two must change together.
        summary.headline = in.viewport.contains(first.start)
            ? QStringLiteral("Next in ") + countdownUntil(in.now, first.start)
            : QStringLiteral("Next ") + timeText(in, first.start, true);
        for (const Event& event : next)
            summary.eventIDs.append(event.id);
        summary.detail = nextMeetingDetail(in);
        const QString setup = setupStatusText(in);
        // The detail tells of the next meeting, so the setup text is added only when it contains
        // the word "unknown", in lower case.
        if (setup.contains(QStringLiteral("unknown")))
            summary.detail += separator + setup;
        return summary;
    }

    // Now: what is in progress.
    if (!current.empty()) {
        StatusSummary summary;
        summary.headline = current.size() == 1
            ? countdownUntil(in.now, current.front().end) + QStringLiteral(" left")
            : QString::number(current.size()) + QStringLiteral(" scheduled now");
        for (const Event& event : current)
            summary.eventIDs.append(event.id);
        summary.detail = setupStatusText(in);
        return summary;
    }

    // Idle: 1. a calendar that cannot be read or has no meeting calendar.
    if (!fullAccess(in))
        return {QStringLiteral("Connect calendars"), {}, in.readState};
    // Reached only with no current and no next event: a next event without a current one has
    // already returned above. The detail is the hint to choose calendars unless a setup state
    // overrides it.
    if (!in.hasMeetingCalendar)
        return {QStringLiteral("Choose calendars"), {}, setupStatusText(in)};

    // 2. All-day blockers in force now.
    std::vector<Event> blockers;
    for (const Event& event : in.eligibleEvents()) {
        // The end is exclusive: a blocker that ends at midnight is no longer in force at midnight
        // itself.
        if (AllDayBlockerPolicy::isBlocker(event) && event.start <= in.now && in.now < event.end)
            blockers.push_back(event);
    }
    StatusSummary summary;
    summary.detail = setupStatusText(in);
    // 3. With blockers, they are the headline.
    if (!blockers.empty()) {
        summary.headline = blockers.size() == 1 ? blockers.front().title + QStringLiteral(" · All day")
                                                : QString::number(blockers.size()) + QStringLiteral(" all-day blockers");
        for (const Event& event : blockers)
            summary.eventIDs.append(event.id);
        return summary;
    }
    // 4. Else a timed context event in progress, else nothing.
    for (const Event& event : in.eligibleEvents()) {
        // The first match in list order wins, so overlapping context events still give one
        // countdown and one id.
        if (!event.allDay && event.category == Category::context && event.start <= in.now && in.now < event.end) {
            summary.headline = countdownUntil(in.now, event.end) + QStringLiteral(" left");
            summary.eventIDs = {event.id};
            return summary;
        }
    }
    summary.headline = QStringLiteral("No upcoming");
    return summary;
}

QString nextMeetingDetail(const StatusInputs& in)
{
    const std::vector<Event> next = TimelineEngine::next(in.eligibleEvents(), in.now);
    if (next.empty())
        return {};
    const Event& first = next.front();
    const QString label = next.size() == 1 ? first.title : QString::number(next.size()) + QStringLiteral(" meetings");
    const QString when = in.viewport.contains(first.start)
        ? QStringLiteral("in ") + countdownUntil(in.now, first.start)
        : timeText(in, first.start, true);
    QString detail = QStringLiteral("Next: ") + label + separator + when;
    const std::vector<Event> current = TimelineEngine::current(in.eligibleEvents(), in.now);
    // The relation compares two events, so it is left out when none or several are in progress.
    if (current.size() == 1) {
        if (const auto relation = TimelineEngine::relationship(current.front(), first))
            detail += separator + *relation;
    }
    return detail;
}

// Takes the summary and adds the event's title where it can: the headline stands alone when the
// summary has no id, several ids, or an id not found among the eligible events.
QString nextMeetingText(const StatusInputs& in)
{
    const StatusSummary summary = statusText(in);
    if (summary.eventIDs.isEmpty())
        return summary.headline;
    const auto found = std::find_if(in.eligibleEvents().begin(), in.eligibleEvents().end(),
        [&](const Event& event) { return event.id == summary.eventIDs.front(); });
    if (found == in.eligibleEvents().end() || summary.eventIDs.size() > 1)
        return summary.headline;
    if (summary.headline.startsWith(QStringLiteral("Next in"))) {
        // Below a width of 480 the short countdown stays; from 480 up the title is added.
        if (in.widgetWidth < 480)
            return summary.headline;
        return QStringLiteral("Next: ") + found->title + QStringLiteral(" in ") + countdownUntil(in.now, found->start);
    }
    const std::vector<Event> current = TimelineEngine::current(in.eligibleEvents(), in.now);
    // Idle headlines come with no current event, so this is false for them. A lone blocker's
    // headline already has its title, which would otherwise appear twice.
    const bool inProgress = std::any_of(current.begin(), current.end(), [&](const Event& event) { return event.id == found->id; });
    return inProgress ? found->title + separator + summary.headline : summary.headline;
}

bool showsCalendarFreshness(const StatusInputs& in)
{
    if (!in.lastRead || !in.hasLoadedEvents)
        return false;
    // Compares text, so a change to the wording "Calendar ready" at its source would make a loaded
    // schedule count as stale.
    return in.readState != QStringLiteral("Calendar ready");
}

// No value and zero differ: no value means that the count cannot be relied on, zero that no
// accepted meeting is left.
std::optional<int> acceptedMeetingsLeftToday(const StatusInputs& in)
{
    // 1. Nothing trustworthy from a stopped model or a schedule that may be stale.
    if (in.isStopped || showsCalendarFreshness(in))
        return std::nullopt;
    // 2. Nor without access, a read or a meeting calendar.
    if (!fullAccess(in) || !in.lastRead || !in.hasMeetingCalendar)
        return std::nullopt;
    // 3. Today in the model's zone.
    const QDate today = LocalTime::dateOf(in.now, in.zone);
    if (!today.isValid())
        return std::nullopt;
    // Asks for the start of tomorrow rather than adding 24 hours, because a day with a clock
    // change can be shorter or longer.
    const Instant endOfDay = LocalTime::startOfDay(today.addDays(1), in.zone);
    // 4. Distinct accepted timed meetings not over yet that start today.
    QSet<QString> ids;
    for (const Event& event : in.eligibleEvents()) {
        if (event.allDay || event.category != Category::meeting || event.cancelled
            || event.attendance != Attendance::accepted)
            continue;
        // There is no lower limit on the start: at 00:10 a meeting from 23:30 to 00:30 counts,
        // while one starting at the next midnight does not.
        if (event.end > in.now && event.start < endOfDay)
            ids.insert(event.id);
    }
    return int(ids.size());
}

QString nextMeetingMenuTitle(const StatusInputs& in)
{
    const std::vector<Event> next = TimelineEngine::next(in.eligibleEvents(), in.now);
    if (next.empty())
        return QStringLiteral("Next: No upcoming meeting");
    const Event& first = next.front();
    const bool sameDay = LocalTime::dateOf(first.start, in.zone) == LocalTime::dateOf(in.now, in.zone);
    // The last part is the meeting's length, not the wait for it.
    return QStringLiteral("Next: ") + first.title + separator + timeText(in, first.start, !sameDay) + separator
        + countdownUntil(first.start, first.end);
}

QString nowMenuTitle(const StatusInputs& in)
{
    const std::vector<Event> current = TimelineEngine::current(in.eligibleEvents(), in.now);
    if (current.empty())
        return QStringLiteral("Now: ") + setupStatusText(in);
    if (current.size() == 1)
        return QStringLiteral("Now: ") + current.front().title + separator + countdownUntil(in.now, current.front().end)
            + QStringLiteral(" left");
    return QStringLiteral("Now: ") + QString::number(current.size()) + QStringLiteral(" scheduled meetings");
}

QString joinMenuTitle(const StatusInputs& in)
{
    const std::vector<Event> targets = TimelineEngine::launchTargets(in.eligibleEvents(), in.now);
    if (targets.empty())
        return QStringLiteral("No meeting to join");
    if (targets.size() > 1)
        return QStringLiteral("Choose meeting to join…");
    // A target starting exactly now counts as current.
    return targets.front().start > in.now ? QStringLiteral("Join next meeting") : QStringLiteral("Join current meeting");
}

QString nextMeetingMenuDetail(const StatusInputs& in)
{
    // Access is checked first, since choosing calendars helps only once they can be read.
    if (!fullAccess(in))
        return QStringLiteral("Connect a calendar to see upcoming meetings");
    if (!in.hasMeetingCalendar)
        return QStringLiteral("Choose calendars to see upcoming meetings");
    const QString detail = nextMeetingDetail(in);
    return detail.isEmpty() ? QStringLiteral("Next: no upcoming meeting in the next 7 days") : detail;
}

QString fetchingText(const std::vector<QString>& calendarTitles)
{
    if (calendarTitles.empty())
        return {};
    QStringList titles(calendarTitles.begin(), calendarTitles.end());
    return titles.join(QStringLiteral(", "))
        + (titles.size() == 1 ? QStringLiteral(" is still being fetched from its server")
                              : QStringLiteral(" are still being fetched from their servers"));
}

} // namespace StatusTexts

} // namespace tarnwick
