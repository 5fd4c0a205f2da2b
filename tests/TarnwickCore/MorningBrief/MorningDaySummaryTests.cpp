/*
 * Builds lists of events for one fixed morning, runs them through MorningDaySummary::make and
 * compares what comes back as plain text. Clock times become Instants first, the builders turn
 * those into events, and summaryInputs wraps the events with settings that describe a verified
 * week. A test that needs another state changes single fields of those inputs before it calls
 * make. Sections, rows and optional texts are flattened to strings so that a failed expectation
 * shows what the panel would read. Events are handed over in day order, except that all-day
 * entries may stand at the end.
 */
#include "MorningBrief/MorningDaySummary.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace tarnwick;

namespace {

// Monday 10 March 2025 in Berlin, an hour ahead of UTC, at 07:30.
const QTimeZone summaryZone(QByteArrayLiteral("Europe/Berlin"));

// The day offset moves the calendar date before the clock time is applied, so summaryAt(0, 0, 1)
// is the next local midnight and summaryAt(23, 0, -1) is 23:00 on Sunday 9 March. No 24-hour steps
// are added, so the result would stay right across a clock change.
Instant summaryAt(int hour, int minute, int dayOffset = 0)
{
    return Instant::fromDateTime(QDateTime(QDate(2025, 3, 10).addDays(dayOffset), QTime(hour, minute), summaryZone));
}

// Sets just the fields the summary tests vary and leaves the rest of Event at its defaults. Start
// and end are taken as given, which lets a test build an event that begins the day before.
Event summaryEvent(const QString& id, const QString& title, Instant start, Instant end, Category category = Category::meeting)
{
    Event event;
    event.id = id;
    event.title = title;
    event.start = start;
    event.end = end;
    event.category = category;
    return event;
}

// The end is the start plus elapsed seconds, so 16:00 with 45 minutes ends at 16:45. The title
// matters only where a test checks that the word lunch in a meeting does not make it a lunch
// entry.
Event summaryMeeting(const QString& id, int hour, int minute, int minutes, const QString& title = QStringLiteral("Sync"))
{
    const Instant start = summaryAt(hour, minute);
    return summaryEvent(id, title, start, start + minutes * 60.0);
}

// Starts on the full hour, which is all these tests need. For context entries the title decides
// the outcome: it selects the symbol and the supporting line.
Event summaryContext(const QString& id, const QString& title, int hour, int minutes)
{
    const Instant start = summaryAt(hour, 0);
    return summaryEvent(id, title, start, start + minutes * 60.0, Category::context);
}

// Runs from local midnight to the next local midnight, which is where the expected duration of 24h
// comes from. The context category keeps the entry out of the meeting counts, and the allDay flag
// moves it to its own section.
Event summaryAllDay(const QString& id, const QString& title)
{
    Event event = summaryEvent(id, title, summaryAt(0, 0), summaryAt(0, 0, 1), Category::context);
    event.allDay = true;
    return event;
}

// Gives the plain case: a verified week, a current schedule, a name to greet and no message. The
// time formatter converts to summaryZone before it prints, so labels do not depend on the time
// zone of the machine. The British locale fixes the order of day and month in the date label.
// Designated initialisers must follow the order in which the struct declares its fields, so a new
// field has to go in at its declared place.
MorningDaySummaryInputs summaryInputs(std::vector<Event> events)
{
    return MorningDaySummaryInputs{.events = std::move(events),
        .briefIDs = {},
        .now = summaryAt(7, 30),
        .zone = summaryZone,
        .hasVerifiedUpcomingWeek = true,
        .showsLastKnownSchedule = false,
        .greetingName = QStringLiteral("Ada"),
        .message = {},
        .formatTime = [](Instant date) { return date.toDateTime().toTimeZone(summaryZone).toString(QStringLiteral("HH:mm")); },
        .locale = QLocale(QStringLiteral("en_GB"))};
}

// The marker keeps a missing text apart from one that is present but empty.
std::string summaryText(const std::optional<QString>& text) { return text ? text->toStdString() : "(none)"; }

// "Title [count]: id id id" per section, so a table reads like the panel.
std::vector<std::string> summarySections(const MorningDaySummary& summary)
{
    std::vector<std::string> lines;
    for (const auto& section : summary.sections) {
        std::string line = section.title.toStdString();
        // A day shown as one list has no count, so its line starts with a bare "Today:". A split
        // day carries the count even when it is zero.
        if (section.countText)
            line += " [" + section.countText->toStdString() + "]";
        // A section without rows ends at this colon, as in "Morning [0 meetings]:", so an empty
        // section still shows up in the comparison.
        line += ":";
        for (const auto& row : section.rows)
            line += " " + row.event.id.toStdString();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// The number of meetings decides the layout: up to five stay in one "Today" list, six are split at
// noon. Context entries do not count towards that number, though they are listed among the
// meetings.
TEST(MorningBriefView, ScheduleGroupsTheDayByItsNumberOfMeetings)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<std::string> sections;
        std::string footer;
    };
    // The loop makes m0 to m4 at 9:00, 11:00, 13:00, 15:00 and 17:00, half an hour each.
    std::vector<Event> five;
    for (int index = 0; index < 5; ++index)
        five.push_back(summaryMeeting(QStringLiteral("m%1").arg(index), 9 + 2 * index, 0, 30));
    // Lunch at 12:00 goes between m1 at 11:00 and m2 at 13:00, which keeps the list in start
    // order. It is the sixth event but not the sixth meeting, so the day must not split.
    five.insert(five.begin() + 2, summaryContext(QStringLiteral("lunch"), QStringLiteral("Lunch"), 12, 60));
    // The changed event is m4, which starts at 17:00 and now runs to 18:15. The footer has to name
    // that end.
    five.back().end = summaryAt(18, 15); // the latest end is not the last start's

    // Six meetings either side of noon, an entry of the whole day and one
    // that is a context entry, not a meeting.
    std::vector<Event> six{summaryMeeting(QStringLiteral("a"), 9, 0, 30), summaryMeeting(QStringLiteral("b"), 10, 0, 30),
        summaryMeeting(QStringLiteral("late"), 11, 59, 30),
        summaryContext(QStringLiteral("focus"), QStringLiteral("Focus"), 11, 30),
        summaryMeeting(QStringLiteral("noon"), 12, 0, 30), summaryMeeting(QStringLiteral("c"), 14, 0, 30),
        summaryMeeting(QStringLiteral("d"), 16, 0, 45), summaryAllDay(QStringLiteral("holiday"), QStringLiteral("Holiday"))};
    // Sorted as the model hands them over: in day order.
    std::ranges::sort(six, {}, &Event::start);

    // The footer wording follows the layout: a single list says after which time there are no
    // meetings, a split day says when they finish. In the six-meeting case the morning lists four
    // rows but counts three, because focus is a context entry. The all-day section appears last
    // and only when it has an entry, whereas a split day keeps its morning even when that is
    // empty.
    const std::vector<Case> cases{
        {"five meetings stay one list", five, {"Today: m0 m1 lunch m2 m3 m4"}, "No meetings after 18:15"},
        {"six meetings split at noon; 11:59 is morning, 12:00 afternoon and the all-day count covers timed meetings only",
            six, {"Morning [3 meetings]: a b focus late", "Afternoon [3 meetings]: noon c d", "All day [0 meetings]: holiday"},
            "Meetings finish at 16:45"},
        {"six meetings all after noon still show an empty morning",
            {summaryMeeting(QStringLiteral("p1"), 13, 0, 15), summaryMeeting(QStringLiteral("p2"), 13, 30, 15),
                summaryMeeting(QStringLiteral("p3"), 14, 0, 15), summaryMeeting(QStringLiteral("p4"), 14, 30, 15),
                summaryMeeting(QStringLiteral("p5"), 15, 0, 15), summaryMeeting(QStringLiteral("p6"), 15, 30, 15)},
            {"Morning [0 meetings]:", "Afternoon [6 meetings]: p1 p2 p3 p4 p5 p6"}, "Meetings finish at 15:45"},
        {"one meeting in a section is counted in the singular",
            {summaryMeeting(QStringLiteral("q1"), 8, 0, 15), summaryMeeting(QStringLiteral("q2"), 8, 30, 15),
                summaryMeeting(QStringLiteral("q3"), 9, 0, 15), summaryMeeting(QStringLiteral("q4"), 9, 30, 15),
                summaryMeeting(QStringLiteral("q5"), 10, 0, 15), summaryMeeting(QStringLiteral("q6"), 15, 0, 15)},
            {"Morning [5 meetings]: q1 q2 q3 q4 q5", "Afternoon [1 meeting]: q6"}, "Meetings finish at 15:15"},
        {"no meetings: context and all-day entries only",
            {summaryContext(QStringLiteral("gym"), QStringLiteral("Gym"), 8, 60),
                summaryAllDay(QStringLiteral("trip"), QStringLiteral("Trip"))},
            {"Today: gym", "All day: trip"}, "No meetings scheduled today"},
        {"an empty day has no section", {}, {}, "No meetings scheduled today"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MorningDaySummary summary = MorningDaySummary::make(summaryInputs(c.events));
        // Holds for the empty day too: a verified week shows its schedule even when there is
        // nothing in it.
        EXPECT_TRUE(summary.showsSchedule);
        EXPECT_EQ(summarySections(summary), c.sections);
        EXPECT_EQ(summaryText(summary.footer), c.footer);
    }
}

// Symbols come from the titles of context entries, whatever the case of the letters: "Team LUNCH"
// gets the fork and "Deep focus" the leaf, while other titles fall back to the calendar. A meeting
// has neither symbol nor duration.
TEST(MorningBriefView, RowsLabelTheirTimesAndMarkContextEntries)
{
    const MorningDaySummary summary = MorningDaySummary::make(summaryInputs({
        summaryMeeting(QStringLiteral("lunchMeeting"), 9, 0, 30, QStringLiteral("Lunch with client")),
        summaryContext(QStringLiteral("lunch"), QStringLiteral("Team LUNCH"), 12, 45),
        summaryContext(QStringLiteral("focus"), QStringLiteral("Deep focus"), 14, 90),
        summaryContext(QStringLiteral("gym"), QStringLiteral("Gym"), 17, 120),
        summaryAllDay(QStringLiteral("trip"), QStringLiteral("Trip"))}));

    // Rows are collected section by section, so the all-day entry comes after the timed ones.
    std::vector<std::string> rows;
    for (const auto& section : summary.sections)
        for (const auto& row : section.rows)
            rows.push_back(row.timeLabel.toStdString() + " | " + summaryText(row.symbol) + " | " + summaryText(row.duration));
    // Each end is the start plus the minutes given above: 14:00 plus 90 gives 15:30 and "1h 30m".
    // A whole number of hours drops the minutes, so 120 reads "2h".
    const std::vector<std::string> expected{
        "09:00 \u2013 09:30 | (none) | (none)", // a meeting named for lunch is still a meeting
        "12:00 \u2013 12:45 | fork.knife | 45m",
        "14:00 \u2013 15:30 | leaf | 1h 30m",
        "17:00 \u2013 19:00 | calendar | 2h",
        "All day | calendar | 24h",
    };
    EXPECT_EQ(rows, expected);
}

// Two texts are derived from the same events. The supporting line names lunch and focus, while the
// booking summary counts meeting time and adds a focus part only when there is timed focus. Lunch
// adds nothing to the booked time.
TEST(MorningBriefView, SupportingLineAndFocusFollowTheDaysContextEntries)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        bool lastKnown;
        std::string supporting;
        std::string booking;
    };
    const auto meeting = summaryMeeting(QStringLiteral("m"), 9, 0, 30);
    const auto lunch = summaryContext(QStringLiteral("lunch"), QStringLiteral("Team Lunch"), 12, 60);
    const auto focus = summaryContext(QStringLiteral("f1"), QStringLiteral("Focus"), 10, 60);
    // The lower-case title shows that focus is found regardless of case. With the block at 10:00
    // it makes two hours, which no longer reads as a one-hour block.
    const auto secondFocus = summaryContext(QStringLiteral("f2"), QStringLiteral("focus block"), 15, 60);
    // One minute above the hour is enough to change the wording from "one-hour focus block" to
    // "focus time", while the summary shows the exact "1h 1m".
    const auto longFocus = summaryContext(QStringLiteral("f3"), QStringLiteral("Focus"), 15, 61);
    const std::vector<Case> cases{
        {"lunch alone", {meeting, lunch}, false, "Lunch is scheduled.", "1 meeting \u00b7 30m booked"},
        {"a meeting titled for lunch is no lunch",
            {summaryMeeting(QStringLiteral("m"), 12, 0, 60, QStringLiteral("Lunch with client"))}, false, "(none)",
            "1 meeting \u00b7 1h booked"},
        {"one focus hour", {meeting, focus}, false, "A one-hour focus block is scheduled.",
            "1 meeting \u00b7 30m booked \u00b7 1h focus"},
        {"a focus block of 61 minutes is focus time", {longFocus}, false, "Focus time is scheduled.",
            "0 meetings \u00b7 0m booked \u00b7 1h 1m focus"},
        {"two focus hours", {meeting, focus, secondFocus}, false, "Focus time is scheduled.",
            "1 meeting \u00b7 30m booked \u00b7 2h focus"},
        {"lunch and focus", {meeting, focus, lunch}, false, "Lunch and a one-hour focus block are scheduled.",
            "1 meeting \u00b7 30m booked \u00b7 1h focus"},
        {"lunch and two focus blocks", {focus, lunch, secondFocus}, false, "Lunch and focus time are scheduled.",
            "0 meetings \u00b7 0m booked \u00b7 2h focus"},
        {"all-day entries without meetings", {summaryAllDay(QStringLiteral("t"), QStringLiteral("Trip"))}, false,
            "All-day entries are listed below.", "0 meetings \u00b7 0m booked"},
        {"an all-day focus day adds no focus time", {summaryAllDay(QStringLiteral("t"), QStringLiteral("Focus day"))}, false,
            "All-day entries are listed below.", "0 meetings \u00b7 0m booked"},
        {"nothing to say", {meeting}, false, "(none)", "1 meeting \u00b7 30m booked"},
        {"the last-known schedule wins over lunch and focus", {meeting, focus, lunch}, true,
            "Last-known schedule \u00b7 Refresh to check for changes.", "1 meeting \u00b7 30m booked \u00b7 1h focus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto inputs = summaryInputs(c.events);
        // The flag replaces the supporting line alone. The booking summary is still worked out
        // from the events.
        inputs.showsLastKnownSchedule = c.lastKnown;
        const MorningDaySummary summary = MorningDaySummary::make(inputs);
        EXPECT_EQ(summaryText(summary.supporting), c.supporting);
        EXPECT_EQ(summaryText(summary.bookingSummary), c.booking);
    }
}

// Booked time is the length of the union of the meetings, cut to the current day.
TEST(MorningBriefView, BookedTimeCountsOverlapsOnceAndOnlyToday)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::string booking;
    };
    // The overlapping pair covers 9:00 to 10:30 and 10:00 to 11:00. Added up that would be 150
    // minutes, but the shared half hour counts once, which leaves 120. The night meeting lasts two
    // and a half hours, of which only the part from 00:00 to 01:30 belongs to today.
    const std::vector<Case> cases{
        {"45 minutes", {summaryMeeting(QStringLiteral("a"), 9, 0, 45)}, "1 meeting \u00b7 45m booked"},
        {"two overlapping meetings make exactly two hours",
            {summaryMeeting(QStringLiteral("a"), 9, 0, 90), summaryMeeting(QStringLiteral("b"), 10, 0, 60)},
            "2 meetings \u00b7 2h booked"},
        {"nothing booked", {summaryContext(QStringLiteral("gym"), QStringLiteral("Gym"), 8, 60)}, "0 meetings \u00b7 0m booked"},
        {"a night meeting counts from midnight",
            {summaryEvent(QStringLiteral("night"), QStringLiteral("Launch"), summaryAt(23, 0, -1), summaryAt(1, 30))},
            "1 meeting \u00b7 1h 30m booked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summaryText(MorningDaySummary::make(summaryInputs(c.events)).bookingSummary), c.booking);
    }

    struct Duration {
        double seconds;
        const char* text;
    };
    // Seconds are cut off, not rounded: 3599 stays "59m" and 3659 is still "1h". A negative length
    // gives "0m" rather than a minus sign.
    for (const Duration& d : std::vector<Duration>{{-90, "0m"}, {59, "0m"}, {59 * 60 + 59, "59m"}, {3600, "1h"},
             {3600 + 59, "1h"}, {5400, "1h 30m"}, {7200, "2h"}}) {
        SCOPED_TRACE(d.seconds);
        EXPECT_EQ(MorningDaySummary::durationText(d.seconds).toStdString(), d.text);
    }
}

TEST(MorningBriefView, GreetingTakeawayAndReadiness)
{
    const std::vector<Event> day{
        summaryMeeting(QStringLiteral("m"), 9, 0, 30), summaryAllDay(QStringLiteral("t"), QStringLiteral("Trip"))};

    // The all-day trip begins at midnight, before the 9:00 meeting, yet the takeaway must name the
    // meeting as the first.
    auto ready = summaryInputs(day);
    const MorningDaySummary trusted = MorningDaySummary::make(ready);
    EXPECT_EQ(trusted.greeting.toStdString(), "Good morning, Ada");
    EXPECT_EQ(trusted.dateLabel.toStdString(), "Monday, 10 March");
    EXPECT_EQ(trusted.takeaway.toStdString(), "Your first meeting starts at 09:00.");

    // Without a trusted week: greeting and date, the feature's message or
    // the hint, and nothing of the day's events.
    auto notReady = summaryInputs(day);
    notReady.hasVerifiedUpcomingWeek = false;
    // This name is present but empty, while further down the optional is reset. Both must give the
    // greeting without a comma or a trailing space.
    notReady.greetingName = QString();
    notReady.message = QStringLiteral("Calendar access is off.");
    MorningDaySummary untrusted = MorningDaySummary::make(notReady);
    EXPECT_EQ(untrusted.greeting.toStdString(), "Good morning");
    EXPECT_EQ(untrusted.dateLabel.toStdString(), "Monday, 10 March");
    EXPECT_EQ(untrusted.takeaway.toStdString(), "Your calendar isn\u2019t ready yet");
    EXPECT_EQ(summaryText(untrusted.supporting), "Calendar access is off.");
    EXPECT_FALSE(untrusted.bookingSummary);
    EXPECT_FALSE(untrusted.showsSchedule);
    EXPECT_TRUE(untrusted.sections.empty());
    EXPECT_FALSE(untrusted.showsFooter());

    // With the message empty, the supporting line falls back to the general hint.
    notReady.message.clear();
    notReady.greetingName.reset();
    untrusted = MorningDaySummary::make(notReady);
    EXPECT_EQ(untrusted.greeting.toStdString(), "Good morning");
    EXPECT_EQ(summaryText(untrusted.supporting), "Connect or refresh your calendar to see today\u2019s schedule.");
}
