/*
 * Checks when the morning shortcut is visible, when it has to be evaluated again and where it is
 * drawn. Morning plays the caller: at() passes the time and settings to update(), which works
 * against an in-memory host and may store settings there, and at() copies these back for the next
 * tick. That loop matters because hiding the shortcut writes the day into the settings and so
 * changes the next evaluation. The MorningShortcut tests call single functions that take all they
 * need as arguments.
 */
#include "TimelinePresentation/MorningBoundary.h"

#include "PresentationFixtures.h"
#include "TimelineGeometry/MorningBrief.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const QString today = QStringLiteral("2024-05-06");

Settings morningSettings()
{
    Settings settings;
    settings.assistantEnabled = true;
    settings.morningBriefEnabled = true;
    // Minutes after midnight: 600 is 10:00.
    settings.morningBriefCutoffMinutes = 600;
    settings.roles = {{"work", CalendarRole::meeting}};
    return settings;
}

Event workMeeting(Instant start, Instant end)
{
    Event event = timed("m", start, end);
    event.calendarID = "work";
    return event;
}

// The app model's side: settings written by the evaluation are the ones the
// next tick reads.
struct Morning {
    MorningBoundary boundary;
    MemoryMorningBoundaryHost host;
    Settings settings = morningSettings();
    bool verified = true;
    bool timersAllowed = true;

    bool at(Instant now)
    {
        // The result is true for a full evaluation and false for a skipped tick. The revision
        // stays 1, so a changed key in these tests comes from another input.
        const bool evaluated = boundary.update(
            {.timersAllowed = timersAllowed, .now = now, .zone = utc, .eligibilityRevision = 1, .verifiedToday = verified},
            settings, host);
        // stored stays set after the first write and is copied again on each tick, so a change a
        // test makes to settings after that lasts for one tick.
        if (host.stored)
            settings = *host.stored;
        return evaluated;
    }
};

} // namespace

TEST(MorningBoundary, VerifiedDayShowsUntilTheFirstMeeting)
{
    Morning morning;
    morning.host.events = {workMeeting(monday(9), monday(10))};

    EXPECT_TRUE(morning.at(monday(8)));
    EXPECT_TRUE(morning.boundary.visible());
    // The first meeting starts before the 10:00 cutoff, so its start is both the boundary and the
    // date of the timer.
    EXPECT_EQ(morning.boundary.nextBoundary(), monday(9));
    EXPECT_EQ(morning.host.fireDate, monday(9));
    // The key holds the day, the zone, the revision 1 and the cutoff 600 among its parts, so a
    // change in one of them makes a different key.
    EXPECT_EQ(morning.boundary.evaluationKey(), "false|false|2024-05-06|UTC|1|600|true|false");

    EXPECT_FALSE(morning.at(monday(8, 30))) << "same key before the boundary";
    // The skipped tick did no work on the host: these counts are still those of the first tick.
    EXPECT_EQ(morning.host.eventReads, 1);
    EXPECT_EQ(morning.host.armCount, 1);
    EXPECT_EQ(morning.host.storeCount, 0);

    EXPECT_TRUE(morning.at(monday(9)));
    EXPECT_FALSE(morning.boundary.visible());
    // Hiding leaves no timer armed, though a next boundary is still known. Its value of 10:00 fits
    // both the cutoff and the end of the meeting, so this test does not tell the two apart.
    EXPECT_FALSE(morning.host.fireDate);
    EXPECT_EQ(morning.boundary.nextBoundary(), monday(10));
    EXPECT_EQ(morning.settings.morningBriefHiddenDates, QStringList{today});

    // Hidden now: the key changed, so the next tick runs in full and stays hidden.
    EXPECT_TRUE(morning.at(monday(9, 0, 1)));
    EXPECT_FALSE(morning.boundary.visible());
    EXPECT_EQ(morning.host.storeCount, 1) << "the day is added once";
}

TEST(MorningBoundary, ReadyOrRunningBriefShowsUntilTheMorningTime)
{
    Morning morning;
    morning.host.events = {workMeeting(monday(9), monday(10))};
    // The day is already hidden and the meeting has begun, and both speak against showing. The
    // unread brief that matches outweighs them until 10:00.
    morning.settings.morningBriefHiddenDates = {today};
    morning.host.unread = true;
    morning.host.snapshotMatches = true;
    morning.at(monday(9, 30));
    EXPECT_TRUE(morning.boundary.visible());
    EXPECT_EQ(morning.host.fireDate, monday(10));
    morning.at(monday(10));
    EXPECT_FALSE(morning.boundary.visible());

    Morning running;
    running.verified = false;
    running.settings.morningBriefHiddenDates = {today};
    running.host.busy = true;
    running.at(monday(7));
    EXPECT_TRUE(running.boundary.visible()) << "a generation shows it on an unverified, hidden day";

    Morning stale;
    stale.host.unread = true; // published for another delivery
    stale.at(monday(7));
    // An unread brief costs one read of the snapshot; the unverified case below has none and makes
    // no read.
    EXPECT_EQ(stale.host.snapshotReads, 1);
    EXPECT_TRUE(stale.boundary.visible()) << "still a verified day before its first meeting";
    Morning unverified;
    unverified.verified = false;
    unverified.host.events = {workMeeting(monday(9), monday(10))};
    unverified.at(monday(7));
    EXPECT_FALSE(unverified.boundary.visible());
    // The boundary is worked out even while nothing is shown.
    EXPECT_EQ(unverified.boundary.nextBoundary(), monday(9));
    EXPECT_EQ(unverified.host.snapshotReads, 0) << "no unread publication, no snapshot read";
}

TEST(MorningBoundary, OffStoppedLateAndCheckRuns)
{
    Morning off;
    off.settings.morningBriefEnabled = false;
    // A date left from an earlier run. Turning the brief off has to clear it, or the timer would
    // stay armed, and must not store the day as hidden.
    off.host.fireDate = monday(9);
    off.boundary.update({.now = monday(8), .zone = utc}, off.settings, off.host);
    EXPECT_FALSE(off.boundary.visible());
    EXPECT_FALSE(off.host.fireDate);
    EXPECT_EQ(off.host.storeCount, 0);

    Morning stopped;
    EXPECT_FALSE(stopped.boundary.update({.stopped = true, .now = monday(8), .zone = utc}, stopped.settings,
        stopped.host));

    Morning late;
    late.settings.morningBriefCutoffMinutes = 900; // above 10:00 behaves as 10:00
    // With no events only the cutoff can hide the shortcut. If 900 were taken as it stands, it
    // would mean 15:00 and 10:30 would still show. The next boundary is then the following
    // midnight.
    late.at(monday(10, 30));
    EXPECT_FALSE(late.boundary.visible());
    EXPECT_EQ(late.boundary.nextBoundary(), mondayStart + 86400);
    EXPECT_EQ(late.settings.morningBriefHiddenDates, QStringList{today});

    Morning check;
    // This stops the arming only; the visibility is still worked out.
    check.timersAllowed = false;
    check.at(monday(7));
    EXPECT_TRUE(check.boundary.visible());
    EXPECT_EQ(check.host.armCount, 0);
}

TEST(MorningShortcut, HiddenDatesKeepTheNewest366)
{
    QStringList dates;
    for (int i = 0; i < 366; ++i)
        dates.append(QString::number(i));
    // The list is full with 0 to 365, so one more entry drops the oldest from the front and the
    // size stays 366.
    const QStringList next = MorningShortcut::withHiddenDay(dates, "new");
    ASSERT_EQ(next.size(), 366);
    EXPECT_EQ(next.front(), "1");
    EXPECT_EQ(next.back(), "new");
    EXPECT_EQ(MorningShortcut::withHiddenDay({}, "a"), QStringList{"a"});
}

TEST(MorningShortcut, VerifiedToday)
{
    // Each case below starts from a copy of this valid input. The last read is 900 s before now,
    // the greatest age that still counts.
    const MorningShortcut::VerificationInputs verified{.fullAccess = true, .hasMeetingCalendar = true,
        .lastRead = monday(9, 45), .loadedRange = Viewport{mondayStart, mondayStart + 8 * 86400.0}, .now = monday(10)};
    // Stops the test if the base input fails, since the cases that expect false would then hold
    // for the wrong reason.
    ASSERT_TRUE(MorningShortcut::hasVerifiedTodaySchedule(verified, utc));
    struct Case {
        const char* name;
        std::function<void(MorningShortcut::VerificationInputs&)> change;
        bool expected;
    };
    // The loaded range has to begin no later than today's midnight and to end after now; an end
    // equal to now fails. A read time later than now still counts as recent.
    const Case cases[] = {
        {"read exactly 900 s ago", [](auto& in) { in.lastRead = monday(9, 45); }, true},
        {"read 901 s ago", [](auto& in) { in.lastRead = monday(9, 44, 59); }, false},
        {"read later than now", [](auto& in) { in.lastRead = monday(11); }, true},
        {"never read", [](auto& in) { in.lastRead.reset(); }, false},
        {"no full access", [](auto& in) { in.fullAccess = false; }, false},
        {"no meeting calendar", [](auto& in) { in.hasMeetingCalendar = false; }, false},
        {"a failing refresh", [](auto& in) { in.refreshFailures = 1; }, false},
        {"nothing loaded", [](auto& in) { in.loadedRange.reset(); }, false},
        {"range starts after today's start", [](auto& in) { in.loadedRange->start = mondayStart + 1; }, false},
        {"range ends at now", [](auto& in) { in.loadedRange->end = monday(10); }, false},
        {"demo", [](auto& in) {
             in = {};
             // Everything else was reset just above, so demo alone gives the result.
             in.demo = true;
         },
            true},
    };
    for (const Case& c : cases) {
        MorningShortcut::VerificationInputs inputs = verified;
        c.change(inputs);
        EXPECT_EQ(MorningShortcut::hasVerifiedTodaySchedule(inputs, utc), c.expected) << c.name;
    }
}

TEST(MorningShortcut, FrameBesideTheNowLine)
{
    // 400 points for the four hours of the viewport make 100 points an hour, the scale behind the
    // positions in this test.
    const TimelineMetrics metrics{.width = 400, .scale = 1, .compact = false, .fittedHeight = 92.0,
        .footerEnabled = true, .blockHeight = 30, .rulerPosition = TimeRulerPosition::bottom, .hasTimedEvents = true};
    const MorningShortcut::FrameInputs shown{
        .room = {.shortcutVisible = true, .viewport = {monday(9), monday(13)}, .now = monday(10)},
        .metrics = metrics, .plotMinX = 4};
    // nowX 100; top 2, floor 63: band 61, y = 2 + 16.5.
    EXPECT_EQ(MorningShortcut::frame(shown), QRectF(66, 18.5, 28, 28));

    MorningShortcut::FrameInputs topRuler = shown;
    topRuler.metrics.rulerPosition = TimeRulerPosition::top;
    // With the ruler on top the band runs from 15 to 76, again 61 high, so y is 15 + 16.5 = 31.5.
    EXPECT_EQ(MorningShortcut::frame(topRuler), QRectF(66, 15 + (76 - 15 - 28) / 2.0, 28, 28));

    struct Case {
        const char* name;
        std::function<void(MorningShortcut::FrameInputs&)> change;
    };
    // Each case spoils a frame that shows. The end of the viewport is exclusive, so 13:00 is
    // outside. At 09:01 nowX is 1.7 and the frame starts at −32.3, more than the 4 points of
    // plotMinX can make up.
    const Case hidden[] = {
        {"not visible", [](auto& in) { in.room.shortcutVisible = false; }},
        {"previewing", [](auto& in) { in.room.previewing = true; }},
        {"empty-day overview", [](auto& in) { in.room.showsEmptyDayState = true; }},
        {"zooming", [](auto& in) { in.room.dayZoomActive = true; }},
        {"calendar not set up", [](auto& in) { in.room.calendarSetUp = false; }},
        {"now outside the window", [](auto& in) { in.room.now = monday(13); }},
        {"band under 28", [](auto& in) { in.metrics.fittedHeight = 40; }},
        {"crosses the widget's leading edge", [](auto& in) { in.room.now = monday(9, 1); }},
    };
    for (const Case& c : hidden) {
        MorningShortcut::FrameInputs inputs = shown;
        c.change(inputs);
        EXPECT_FALSE(MorningShortcut::frame(inputs)) << c.name;
    }
    MorningShortcut::FrameInputs inset = shown;
    inset.room.now = monday(9, 10); // nowX 16.7: the frame starts at −17.3, inside a 20-point inset
    // 20 − 17.3 leaves 2.7, still inside the widget; with the 4 points of the base input the frame
    // would cross the edge.
    inset.plotMinX = 20;
    EXPECT_TRUE(MorningShortcut::frame(inset));
}

TEST(MorningShortcut, BriefEventsKeepEnabledCalendarsAndMarkContext)
{
    Settings settings = morningSettings();
    settings.roles = {{"work", CalendarRole::meeting}, {"focus", CalendarRole::context}, {"off", CalendarRole::disabled}};
    settings.rulesEnabled = true;
    // One rule a line: spaces around it are trimmed, blank lines are dropped, and a title matches
    // when it contains the rule in any letter case.
    settings.contextRules = "  Focus Time \n\n   \nlunch";
    Event focusBlock = workMeeting(monday(9), monday(10));
    focusBlock.id = "f";
    focusBlock.title = "FOCUS TIME please";
    Event lunch = workMeeting(monday(12), monday(13));
    lunch.id = "l";
    lunch.title = "Team Lunch";
    Event standup = workMeeting(monday(10), monday(10, 15));
    standup.id = "s";
    standup.title = "Standup";
    Event fromContext = standup;
    fromContext.id = "c";
    fromContext.calendarID = "focus";
    Event disabled = standup;
    disabled.id = "d";
    disabled.calendarID = "off";

    const auto events = MorningShortcut::briefEvents({focusBlock, lunch, standup, fromContext, disabled}, settings,
        monday(7), utc, english);
    // Keyed by id, so the comparison does not depend on the order of the events. The event d is
    // missing from the expected map because its calendar is disabled.
    std::map<QString, Category> categories;
    for (const Event& event : events)
        categories[event.id] = event.category;
    EXPECT_EQ(categories, (std::map<QString, Category>{{"f", Category::context}, {"l", Category::context},
                              {"s", Category::meeting}, {"c", Category::context}}));

    // With rules off the title no longer counts, and the role of the work calendar makes this a
    // meeting.
    settings.rulesEnabled = false;
    EXPECT_EQ(MorningShortcut::contextMarked(focusBlock, settings, english).category, Category::meeting);
}

// The boundary the model reads without copying is the one the brief's own
// events give: marking, disabled calendars, declined and cancelled events,
// and a meeting whose first copy (in timeline order) sits in a context
// calendar, which leaves the copy that is a meeting out.
TEST(MorningShortcut, BriefBoundaryIsTheBoundaryOfTheBriefEvents)
{
    Settings settings = morningSettings();
    settings.roles = {{"work", CalendarRole::meeting}, {"focus", CalendarRole::context}, {"off", CalendarRole::disabled}};
    // The rule matches the title "Focus block". That event lies in the work calendar, so it is a
    // meeting until rules are turned on.
    settings.contextRules = "focus";
    const auto meetingAt = [](QString id, QString calendarID, Instant start, QString title = "Sync") {
        Event event = workMeeting(start, start + 1800);
        event.id = id;
        event.calendarID = calendarID;
        event.title = title;
        return event;
    };
    // The two copies share a UID and a start. This one comes first and is context, so the copy at
    // work is left out and 08:00 is no boundary.
    Event copyInContext = meetingAt("a", "focus", monday(8));
    copyInContext.calendarUID = "uid-1";
    Event copyAtWork = meetingAt("b", "work", monday(8));
    copyAtWork.calendarUID = "uid-1";
    Event declined = meetingAt("declined", "work", monday(7, 30));
    declined.attendance = Attendance::declined;
    Event cancelled = meetingAt("cancelled", "work", monday(7, 30));
    cancelled.cancelled = true;
    // Each event before 08:30 has its own reason not to count. The last one is on Sunday at 09:00,
    // outside the day of the brief.
    const std::vector<Event> events{meetingAt("off", "off", monday(7)), declined, cancelled, copyInContext, copyAtWork,
        meetingAt("focus", "work", monday(8, 30), "Focus block"), meetingAt("late", "work", monday(9, 15)),
        meetingAt("yesterday", "work", monday(-15))};

    for (const bool rules : {false, true}) {
        settings.rulesEnabled = rules;
        // 540 is 09:00, between the starts at 08:30 and 09:15, while 600 lies after both.
        for (const qint64 cutoff : {qint64(540), qint64(600)}) {
            const Instant fromBrief = MorningBrief::boundary(
                MorningShortcut::briefEvents(events, settings, monday(7), utc, english), monday(7), utc, cutoff);
            EXPECT_EQ(MorningShortcut::briefBoundary(events, settings, monday(7), utc, english, cutoff), fromBrief)
                << "rules " << rules << " cutoff " << cutoff;
        }
    }
    // Fixed times are checked too, since the comparison above would also hold if both ways were
    // wrong alike. Without rules the 08:30 event is the first meeting; with them it is context and
    // 09:15 comes first.
    settings.rulesEnabled = false;
    EXPECT_EQ(MorningShortcut::briefBoundary(events, settings, monday(7), utc, english, 600), monday(8, 30));
    settings.rulesEnabled = true;
    EXPECT_EQ(MorningShortcut::briefBoundary(events, settings, monday(7), utc, english, 600), monday(9, 15));
}
