/*
 * Checks the texts for the widget, the menu and the badge as plain functions of one set of inputs.
 * Small helpers place events in minutes relative to a fixed `now`, and `inputs` wraps them in a
 * calendar that is connected, read and running. Each case then alters only what it is about and
 * compares the resulting texts or count. No model, clock or calendar source takes part, so an
 * expected text depends only on the values in its case.
 */
#include "AppModel/StatusTexts.h"
#include "CalendarSources/CalendarProvider.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// 2025-03-10 10:00 UTC, a Monday.
constexpr Instant now = Instant::fromUnixSeconds(1741600800);

// Takes fractions, so 5 + 1.0 / 60 gives an instant 301 s after `now`. Negative values lie in the
// past.
Instant minutes(double m)
{
    return now + m * 60;
}

// The id doubles as the title, so the same short name appears in the expected texts and in the
// expected event IDs.
Event meeting(QString id, double from, double to)
{
    return Event{.id = id, .calendarID = "work", .title = id, .start = minutes(from), .end = minutes(to)};
}

// Makes an all-day event from day offsets, where 0 is the midnight that began today. Offsets 0 and
// 1 give -600 to 840 minutes, today from midnight to midnight; 1 and 2 give 840 to 2280, which is
// tomorrow.
Event allDayBlocker(QString id, double fromDays, double toDays)
{
    // All-day events run from midnight: today's began ten hours ago.
    Event event = meeting(id, -600 + fromDays * 1440, -600 + toDays * 1440);
    // The category stays as `meeting` left it, and this is what makes the event block the day: an
    // all-day event of the context category leaves the summary at "No upcoming".
    event.allDay = true;
    return event;
}

// Makes an event that is no meeting. While it runs, a timed one can still fill the summary, but it
// does not count for the badge.
Event context(QString id, double from, double to, bool allDay = false)
{
    Event event = meeting(id, from, to);
    event.category = Category::context;
    event.allDay = allDay;
    return event;
}

// A ready calendar over the events, the viewport from 15 minutes ago to the
// end of today, and time texts that are easy to read.
StatusInputs inputs(std::vector<Event> events)
{
    // At a width of 400 the one-line text leaves out the title of the next meeting; the case with
    // 480 includes it. The viewport ends at 14 * 60 = 840 minutes, which is midnight, so a meeting
    // tomorrow lies outside it.
    return StatusInputs{
        .now = now,
        .eligible = std::make_shared<const std::vector<Event>>(std::move(events)),
        .readState = QStringLiteral("Calendar ready"),
        .lastRead = now - 60,
        .hasLoadedEvents = true,
        .permission = CalendarPermission::fullAccess,
        .hasMeetingCalendar = true,
        .viewport = {now - 900, minutes(14 * 60)},
        .widgetWidth = 400,
        .zone = QTimeZone::utc(),
        .timeText = [](Instant instant, bool dated) {
            // The C locale keeps the day and month names in English whatever the machine is set
            // to.
            return QLocale::c().toString(instant.toDateTime(), dated ? QStringLiteral("ddd d MMM HH:mm") : QStringLiteral("HH:mm"));
        },
    };
}

} // namespace

TEST(StatusTexts, TheSummaryDescribesWhatMattersNow)
{
    // A meeting in progress holds the summary until the next one is 300 s away: at 301 s Standup
    // is still named, at 300 s Review takes over, marked as an overlap because Standup runs on to
    // minute 30. Beyond the viewport a date replaces the countdown. `oneLine` is kept apart from
    // the headline because it may add a title, as in "Standup · 30m left" against "30m left".
    struct Case {
        const char* name;
        StatusInputs in;
        StatusSummary summary;
        QString oneLine;
    };
    StatusInputs wide = inputs({meeting("Review", 30, 60)});
    wide.widgetWidth = 480;
    StatusInputs noAccess = inputs({});
    noAccess.permission = CalendarPermission::denied;
    noAccess.readState = QStringLiteral("Calendar access denied");
    StatusInputs noMeetingCalendar = inputs({});
    noMeetingCalendar.hasMeetingCalendar = false;
    // The meeting is there to show that unfinished setup replaces only the detail; the headline
    // and the one-line text still describe Standup.
    StatusInputs loading = inputs({meeting("Standup", -30, 30)});
    loading.setupState = CalendarSetupState::loading;
    Event unknownAvailability = meeting("Sync", 30, 60);
    // Unknown availability adds a remark to the detail and leaves the headline as it would be
    // otherwise.
    unknownAvailability.availability = Availability::unknown;

    const Case cases[] = {
        {"in progress, next at 301 s", inputs({meeting("Standup", -30, 30), meeting("Review", 5 + 1.0 / 60, 60)}),
            {"30m left", {"Standup"}, "Now: Standup · ends in 30m"}, "Standup · 30m left"},
        {"in progress, next at 300 s", inputs({meeting("Standup", -30, 30), meeting("Review", 5, 60)}),
            {"Next in 5m", {"Review"}, "Next: Review · in 5m · Overlap"}, "Next in 5m"},
        {"next outside the viewport", inputs({meeting("Plan", 23 * 60, 23 * 60 + 45)}),
            {"Next Tue 11 Mar 09:00", {"Plan"}, "Next: Plan · Tue 11 Mar 09:00"}, "Next Tue 11 Mar 09:00"},
        {"two starting together", inputs({meeting("A", 30, 60), meeting("B", 30, 90)}),
            {"Next in 30m", {"A", "B"}, "Next: 2 meetings · in 30m"}, "Next in 30m"},
        {"two in progress, nothing within five minutes", inputs({meeting("A", -30, 30), meeting("B", -10, 40), meeting("C", 90, 120)}),
            {"2 scheduled now", {"A", "B"}, "2 scheduled now · choose meeting"}, "2 scheduled now"},
        {"an active blocker", inputs({allDayBlocker("Day off", 0, 1)}),
            {"Day off · All day", {"Day off"}, "All-day blocker: Day off"}, "Day off · All day"},
        {"a blocker not begun", inputs({allDayBlocker("Trip", 1, 2)}),
            {"No upcoming", {}, "Free for 840m"}, "No upcoming"},
        {"two active blockers", inputs({allDayBlocker("Off", 0, 1), allDayBlocker("Trip", 0, 2)}),
            {"2 all-day blockers", {"Off", "Trip"}, "2 all-day blockers · availability blocked"}, "2 all-day blockers"},
        {"a timed context event", inputs({context("Focus", -10, 20)}),
            {"20m left", {"Focus"}, "Focus · ends in 20m"}, "20m left"},
        {"an all-day context event", inputs({context("Holiday", -600, 840, true)}),
            {"No upcoming", {}, "No upcoming meetings in the next 7 days"}, "No upcoming"},
        {"a wide widget names the meeting", wide, {"Next in 30m", {"Review"}, "Next: Review · in 30m"}, "Next: Review in 30m"},
        {"no calendar access", noAccess, {"Connect calendars", {}, "Calendar access denied"}, "Connect calendars"},
        {"no meeting calendar", noMeetingCalendar, {"Choose calendars", {}, "Choose calendars in Settings"}, "Choose calendars"},
        {"setup still owed", loading, {"30m left", {"Standup"}, "Loading your calendars…"}, "Standup · 30m left"},
        {"availability unknown", inputs({unknownAvailability}),
            {"Next in 30m", {"Sync"}, "Next: Sync · in 30m · No meetings · availability unknown"}, "Next in 30m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatusSummary summary = StatusTexts::statusText(c.in);
        EXPECT_EQ(summary.headline, c.summary.headline);
        EXPECT_EQ(summary.eventIDs, c.summary.eventIDs);
        EXPECT_EQ(summary.detail, c.summary.detail);
        EXPECT_EQ(StatusTexts::nextMeetingText(c.in), c.oneLine);
    }
}

TEST(StatusTexts, MenuTitlesNameTheMeetingsAndTheirTimes)
{
    // The join title follows the number of meetings in progress: one gives the current meeting,
    // two ask for a choice. With none, a meeting 4 minutes away can be joined, while one 30
    // minutes away cannot.
    struct Case {
        const char* name;
        StatusInputs in;
        QString now;
        QString next;
        QString join;
        QString detail;
    };
    // The event is kept although access is missing, which shows where the texts part: the title of
    // the next meeting still names Review, while the "Now" title and the detail speak of the
    // connection.
    StatusInputs noAccess = inputs({meeting("Review", 30, 75)});
    noAccess.permission = CalendarPermission::notDetermined;
    noAccess.readState = QStringLiteral("Calendar not connected");
    StatusInputs noMeetingCalendar = inputs({});
    noMeetingCalendar.hasMeetingCalendar = false;

    const Case cases[] = {
        {"nothing at all", inputs({}), "Now: No upcoming meetings in the next 7 days", "Next: No upcoming meeting",
            "No meeting to join", "Next: no upcoming meeting in the next 7 days"},
        {"a 45-minute meeting today", inputs({meeting("Review", 30, 75)}), "Now: Free for 30m", "Next: Review · 10:30 · 45m",
            "No meeting to join", "Next: Review · in 30m"},
        {"a 45-minute meeting tomorrow", inputs({meeting("Plan", 23 * 60, 23 * 60 + 45)}), "Now: Free for 1380m",
            "Next: Plan · Tue 11 Mar 09:00 · 45m", "No meeting to join", "Next: Plan · Tue 11 Mar 09:00"},
        {"one in progress", inputs({meeting("Standup", -30, 30), meeting("Review", 45, 60)}), "Now: Standup · 30m left",
            "Next: Review · 10:45 · 15m", "Join current meeting", "Next: Review · in 45m"},
        {"one starting within five minutes", inputs({meeting("Review", 4, 34)}), "Now: Free for 4m",
            "Next: Review · 10:04 · 30m", "Join next meeting", "Next: Review · in 4m"},
        {"two in progress", inputs({meeting("A", -30, 30), meeting("B", -10, 20)}), "Now: 2 scheduled meetings",
            "Next: No upcoming meeting", "Choose meeting to join…", "Next: no upcoming meeting in the next 7 days"},
        {"no calendar access", noAccess, "Now: Calendar not connected", "Next: Review · 10:30 · 45m", "No meeting to join",
            "Connect a calendar to see upcoming meetings"},
        {"no meeting calendar", noMeetingCalendar, "Now: Choose calendars in Settings", "Next: No upcoming meeting",
            "No meeting to join", "Choose calendars to see upcoming meetings"},
    };
    for (const Case& c : cases) {
        // Names the case in each failure, since the four comparisons below are shared by all the
        // cases.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusTexts::nowMenuTitle(c.in), c.now);
        EXPECT_EQ(StatusTexts::nextMeetingMenuTitle(c.in), c.next);
        EXPECT_EQ(StatusTexts::joinMenuTitle(c.in), c.join);
        EXPECT_EQ(StatusTexts::nextMeetingMenuDetail(c.in), c.detail);
    }
}

TEST(StatusTexts, TheBadgeCountsAcceptedTimedMeetingsLeftToday)
{
    Event tentative = meeting("tentative", 60, 90);
    tentative.attendance = Attendance::pending;
    Event cancelled = meeting("cancelled", 60, 90);
    cancelled.cancelled = true;
    Event focus = context("focus", 60, 90);
    Event blocker = allDayBlocker("off", 0, 1);
    // Three of these count: running, later and tonight. The start decides, so tonight counts
    // although it ends after midnight, and tomorrow does not because it begins at minute 840,
    // exactly midnight. The last four fall out as pending, cancelled, context and all-day.
    const std::vector<Event> day{
        meeting("over", -90, -30),
        meeting("running", -30, 30), // in progress counts
        meeting("later", 60, 90),
        meeting("later", 60, 90), // the same id twice counts once
        meeting("tonight", 13 * 60 + 30, 14 * 60 + 30), // starts before midnight
        meeting("tomorrow", 14 * 60, 15 * 60),
        tentative, cancelled, focus, blocker,
    };
    EXPECT_EQ(StatusTexts::acceptedMeetingsLeftToday(inputs(day)), 3);
    // A day without meetings gives 0, which differs from the empty result below, where no count
    // can be given.
    EXPECT_EQ(StatusTexts::acceptedMeetingsLeftToday(inputs({})), 0);

    struct Case {
        const char* name;
        // Edits otherwise ready inputs, so a case differs from "ready" only by what it sets here.
        std::function<void(StatusInputs&)> change;
        bool fresh;
        std::optional<int> count;
    };
    // The freshness remark appears only for a failed read over loaded events, and there the count
    // is withheld. With `hasLoadedEvents` false the same kind of failure gives no remark, and the
    // count still comes from the events in the inputs.
    const Case cases[] = {
        {"ready", [](StatusInputs&) {}, false, 3},
        {"a failed read over loaded events", [](StatusInputs& in) { in.readState = "Calendar read failed · showing last-known events"; }, true, std::nullopt},
        {"a failed read with nothing loaded", [](StatusInputs& in) { in.readState = "Calendar read failed"; in.hasLoadedEvents = false; }, false, 3},
        {"never read", [](StatusInputs& in) { in.lastRead.reset(); }, false, std::nullopt},
        {"stopped", [](StatusInputs& in) { in.isStopped = true; }, false, std::nullopt},
        {"no access", [](StatusInputs& in) { in.permission = CalendarPermission::denied; }, false, std::nullopt},
        {"no meeting calendar", [](StatusInputs& in) { in.hasMeetingCalendar = false; }, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one case's edit does not reach the next.
        StatusInputs in = inputs(day);
        c.change(in);
        EXPECT_EQ(StatusTexts::showsCalendarFreshness(in), c.fresh);
        EXPECT_EQ(StatusTexts::acceptedMeetingsLeftToday(in), c.count);
    }
}

TEST(StatusTexts, TodayEndsAtMidnightInTheModelsZone)
{
    // 10:00 UTC is 19:00 in Tokyo, where today ends at 15:00 UTC.
    StatusInputs in = inputs({meeting("early", 240, 270), meeting("late", 330, 360)});
    // early starts at 14:00 UTC, 23:00 in Tokyo, and counts; late starts at 15:30 UTC, already
    // 00:30 of the next day there. With the default UTC zone both would count.
    in.zone = QTimeZone("Asia/Tokyo");
    EXPECT_EQ(StatusTexts::acceptedMeetingsLeftToday(in), 1);
}
