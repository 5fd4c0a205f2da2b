/*
 * Turns one day's events and the app's state into the finished texts and grouped rows of a day
 * summary. make() fills in the greeting and date, then returns early with a not-ready text when
 * the week is unverified; otherwise it has the helpers choose the supporting line and build the
 * sections. Events are sorted by their all-day flag and category, and context entries further by
 * words in their titles. The collected meetings are pointers into inputs.events, so that vector
 * must stay unchanged while make() runs.
 */
#include "MorningBrief/MorningDaySummary.h"

#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelineGeometry/MorningBrief.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// Matches part of a word in any letter case, so "Lunchtime walk" counts as lunch.
bool titleMentions(const Event& event, const char* word)
{
    return event.title.contains(QLatin1String(word), Qt::CaseInsensitive);
}

// An all-day event never counts as a meeting, whatever its category, so it affects neither the
// meeting count, the split nor the footer.
bool isMeeting(const Event& event) { return !event.allDay && event.category == Category::meeting; }

bool isTimedContext(const Event& event) { return !event.allDay && event.category == Category::context; }

// Lunch is tested first, so a title with both words gets the fork and knife.
QString rowSymbol(const Event& event)
{
    if (titleMentions(event, "lunch"))
        return QStringLiteral("fork.knife");
    if (titleMentions(event, "focus"))
        return QStringLiteral("leaf");
    return QStringLiteral("calendar");
}

MorningDaySummary::Row row(const Event& event, const std::function<QString(Instant)>& formatTime)
{
    // formatTime must hold a callable once there is a timed event: calling an empty std::function
    // throws. All-day events never reach it here.
    MorningDaySummary::Row row{.event = event,
        .timeLabel = event.allDay ? QStringLiteral("All day")
                                  : formatTime(event.start) + QStringLiteral(" \u2013 ") + formatTime(event.end)};
    // Row::isContext() only looks at whether the symbol is set, so setting it for any other
    // category would turn that row into a context row.
    if (event.category == Category::context) {
        row.symbol = rowSymbol(event);
        row.duration = MorningDaySummary::durationText(event.end - event.start);
    }
    return row;
}

std::optional<QString> supportingLine(const MorningDaySummaryInputs& inputs, const std::vector<const Event*>& meetings)
{
    const auto& events = inputs.events;
    // Only timed context entries are looked at, so a meeting titled "Focus group" does not count
    // as focus time.
    bool lunch = false;
    std::vector<const Event*> focus;
    for (const Event& event : events) {
        if (!isTimedContext(event))
            continue;
        lunch = lunch || titleMentions(event, "lunch");
        if (titleMentions(event, "focus"))
            focus.push_back(&event);
    }
    // The total decides, not the number of blocks: focus entries of zero length leave it at 0 and
    // the choice falls through to lunch.
    double focusSeconds = 0;
    for (const Event* event : focus)
        focusSeconds += event->end - event->start;

    // 1. A schedule read earlier may have changed since.
    if (inputs.showsLastKnownSchedule)
        return MorningDaySummary::lastKnownLine;
    // 2. Focus time, with lunch when there is one.
    if (focusSeconds > 0) {
        // Only a single block of exactly 3600 seconds is called one-hour; two of 1800 seconds
        // become "focus time".
        const QString phrase = focus.size() == 1 && focus.front()->end - focus.front()->start == 3600
            ? QStringLiteral("a one-hour focus block")
            : QStringLiteral("focus time");
        if (lunch)
            return QStringLiteral("Lunch and ") + phrase + QStringLiteral(" are scheduled.");
        // The phrase opens the sentence here, so its first letter is raised: "A one-hour focus
        // block is scheduled."
        return phrase.left(1).toUpper() + phrase.mid(1) + QStringLiteral(" is scheduled.");
    }
    // 3. Lunch alone.
    if (lunch)
        return QStringLiteral("Lunch is scheduled.");
    // 4. A day of all-day entries only points at them.
    if (meetings.empty() && std::ranges::any_of(events, &Event::allDay))
        return QStringLiteral("All-day entries are listed below.");
    // 5. Else nothing more to say.
    return std::nullopt;
}

QString focusSummary(const std::vector<Event>& events)
{
    double seconds = 0;
    for (const Event& event : events)
        if (isTimedContext(event) && titleMentions(event, "focus"))
            seconds += event.end - event.start;
    // An empty result lets make() append this unconditionally without leaving a stray separator.
    if (seconds <= 0)
        return {};
    return QStringLiteral(" \u00b7 ") + MorningDaySummary::durationText(seconds) + QStringLiteral(" focus");
}

std::vector<MorningDaySummary::Section> schedule(
    const MorningDaySummaryInputs& inputs, const std::vector<const Event*>& meetings)
{
    const bool split = std::ssize(meetings) >= MorningDaySummary::splitFrom;
    std::vector<MorningDaySummary::Section> sections;
    const auto section = [&](QString title, auto keeps) {
        MorningDaySummary::Section made{.title = std::move(title)};
        // Context entries get rows but are not counted: four meetings and a lunch read "4
        // meetings".
        int meetingCount = 0;
        for (const Event& event : inputs.events) {
            if (!keeps(event))
                continue;
            made.rows.push_back(row(event, inputs.formatTime));
            if (isMeeting(event))
                ++meetingCount;
        }
        // One meeting is counted in the singular, as the booking line does.
        if (split)
            made.countText = QString::number(meetingCount) + (meetingCount == 1 ? QStringLiteral(" meeting") : QStringLiteral(" meetings"));
        return made;
    };
    // The hour is read in inputs.zone and from the start alone, so 11:30 to 13:00 is a morning
    // event and one starting at 12:00 an afternoon one.
    const auto startHour = [&](const Event& event) {
        return event.start.toDateTime().toTimeZone(inputs.zone).time().hour();
    };
    if (split) {
        // Both halves show, even an empty one, so the day reads as split.
        sections.push_back(section(QStringLiteral("Morning"), [&](const Event& e) { return !e.allDay && startHour(e) < 12; }));
        sections.push_back(
            section(QStringLiteral("Afternoon"), [&](const Event& e) { return !e.allDay && startHour(e) >= 12; }));
    } else if (std::ranges::any_of(inputs.events, [](const Event& e) { return !e.allDay; })) {
        sections.push_back(section(QStringLiteral("Today"), [](const Event& e) { return !e.allDay; }));
    }
    if (std::ranges::any_of(inputs.events, &Event::allDay))
        sections.push_back(section(QStringLiteral("All day"), [](const Event& e) { return e.allDay; }));
    return sections;
}

} // namespace

QString MorningDaySummary::durationText(double seconds)
{
    // Part minutes are dropped before clamping: 119 seconds give 1, and -90 give -1, raised to 0.
    const qint64 minutes = std::max<qint64>(0, qint64(std::trunc(seconds / 60)));
    if (minutes <= 59)
        return QString::number(minutes) + u'm';
    // 150 minutes become "2h 30m"; 120 leave no remainder and stay "2h".
    QString text = QString::number(minutes / 60) + u'h';
    if (minutes % 60 != 0)
        text += u' ' + QString::number(minutes % 60) + u'm';
    return text;
}

MorningDaySummary MorningDaySummary::make(const MorningDaySummaryInputs& inputs)
{
    MorningDaySummary summary;
    std::vector<const Event*> meetings;
    for (const Event& event : inputs.events)
        if (isMeeting(event))
            meetings.push_back(&event);
    const bool trusted = inputs.hasVerifiedUpcomingWeek;

    // A missing name and an empty one are treated alike, as an empty one would leave a dangling
    // comma.
    const bool named = inputs.greetingName && !inputs.greetingName->isEmpty();
    summary.greeting = named ? QStringLiteral("Good morning, ") + *inputs.greetingName : QStringLiteral("Good morning");
    summary.dateLabel = MorningBrief::dateLabel(inputs.now, inputs.zone, inputs.locale);

    if (!trusted) {
        // An untrusted day says so and shows none of its events.
        summary.takeaway = notReadyTitle;
        summary.supporting = inputs.message.isEmpty() ? connectHint : inputs.message;
        return summary;
    }

    // The window runs from hour 0 to hour 24 in inputs.zone, not over the working hours.
    const Viewport today = Viewport::day(inputs.now, 0, 24, inputs.zone);
    const double booked = MorningBrief::bookedSeconds(inputs.events, today);
    const qsizetype count = std::ssize(meetings);
    summary.bookingSummary = QString::number(count) + (count == 1 ? QStringLiteral(" meeting") : QStringLiteral(" meetings"))
        + QStringLiteral(" \u00b7 ") + durationText(booked) + QStringLiteral(" booked") + focusSummary(inputs.events);
    summary.takeaway = MorningBrief::takeaway(inputs.events, inputs.briefIDs, inputs.now, inputs.formatTime);
    summary.supporting = supportingLine(inputs, meetings);
    summary.showsSchedule = true;
    summary.sections = schedule(inputs, meetings);

    if (meetings.empty()) {
        summary.footer = QStringLiteral("No meetings scheduled today");
    } else {
        // The latest end is not always that of the last meeting listed: 9:00 to 12:00 outlasts
        // 10:00 to 11:00. The empty case must stay in the branch above, because max_element would
        // then return the end iterator, which must not be dereferenced.
        const Instant lastEnd = (*std::ranges::max_element(meetings, {}, &Event::end))->end;
        summary.footer = (count >= splitFrom ? QStringLiteral("Meetings finish at ") : QStringLiteral("No meetings after "))
            + inputs.formatTime(lastEnd);
    }
    return summary;
}

} // namespace tarnwick
