#include "TimelineGeometry/TimelineEngine.h"

#include "TarnwickCore/TimelineGeometry/TimelineFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

Event with(Event event, const std::function<void(Event&)>& change)
{
    change(event);
    return event;
}

const auto declinedReply = [](Event& e) { e.attendance = Attendance::declined; };
const auto markedFree = [](Event& e) { e.availability = Availability::free; };
const auto unknownAvailability = [](Event& e) { e.availability = Availability::unknown; };

} // namespace

TEST(TimelineStatus, FirstApplicableRuleGivesTheText)
{
    const Instant now = at(12);
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::optional<QString> focus;
        QString expected;
    } cases[] = {
        {"nothing at all", {}, {}, "No upcoming meetings in the next 7 days"},
        {"one meeting, minutes rounded up", {meeting("a", at(11), at(12, 9, 30))}, {}, "Now: Meeting a · ends in 10m"},
        {"under a minute left", {meeting("a", at(11), at(12, 0, 45))}, {}, "Now: Meeting a · ends in <1m"},
        {"two in progress, none chosen", {meeting("a", at(11), at(13)), meeting("b", at(11, 30), at(12, 30))}, {},
            "2 scheduled now · choose meeting"},
        {"two in progress, one focused", {meeting("a", at(11), at(13)), meeting("b", at(11, 30), at(12, 30))}, "b",
            "Now: Meeting b · ends in 30m · 2 scheduled"},
        {"focus matching nothing, one in progress", {meeting("a", at(11), at(13)), meeting("b", at(14), at(15))}, "b",
            "Now: Meeting a · ends in 60m"},
        {"meeting ending now is over", {meeting("a", at(11), at(12)), meeting("b", at(14), at(15))}, {},
            "Free for 120m"},
        {"context entry in progress", {contextEntry("c", at(11), at(13))}, {}, "Context c · ends in 60m"},
        {"declined meeting in progress does not count", {with(meeting("a", at(11), at(13)), declinedReply)}, {},
            "No upcoming meetings in the next 7 days"},
        {"one all-day blocker", {allDayBlocker("x", at(0), at(24))}, {}, "All-day blocker: Blocker x"},
        {"three all-day blockers",
            {allDayBlocker("x", at(0), at(24)), allDayBlocker("y", at(0), at(24)), allDayBlocker("z", at(-24), at(48))},
            {}, "3 all-day blockers · availability blocked"},
        {"all-day event marked free is ignored", {with(allDayBlocker("x", at(0), at(24)), markedFree)}, {},
            "No upcoming meetings in the next 7 days"},
        {"all-day blocker tomorrow", {allDayBlocker("x", at(24), at(48))}, {}, "Free for 720m"},
        {"timed event of unknown availability tomorrow", {with(meeting("u", at(36), at(37)), unknownAvailability)}, {},
            "No meetings · availability unknown"},
        {"all-day event of unknown availability tomorrow",
            {with(allDayBlocker("u", at(24), at(48)), unknownAvailability)}, {},
            "No upcoming meetings in the next 7 days"},
        {"all-day event of unknown availability today", {with(allDayBlocker("u", at(0), at(24)), unknownAvailability)},
            {}, "No meetings · availability unknown"},
        {"next busy event in two hours", {meeting("a", at(14), at(15)), with(meeting("f", at(13), at(14)), markedFree)}, {},
            "Free for 120m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimelineEngine::status(c.events, now, c.focus), c.expected) << c.name;
}

TEST(TimelineStatus, Countdown)
{
    struct Case {
        double seconds;
        const char* expected;
    } cases[] = {{-5, "<1m"}, {0, "<1m"}, {59.9, "<1m"}, {60, "1m"}, {61, "2m"}, {5400, "90m"}, {86400 * 3, "4320m"}};
    for (const auto& c : cases)
        EXPECT_EQ(TimelineEngine::countdown(c.seconds), c.expected) << c.seconds;
}

TEST(TimelineStatus, RelationshipOfCurrentAndNext)
{
    const Event current = meeting("a", at(10), at(11));
    struct Case {
        Instant nextStart;
        std::optional<QString> expected;
    } cases[] = {
        {at(10, 59), "Overlap"},
        {at(11), "Back-to-back"},
        {at(11, 0, 30), "<1m gap"},
        {at(11, 5), "5m gap"},
        {at(11, 9, 59), "10m gap"},
        {at(11, 10), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimelineEngine::relationship(current, meeting("b", c.nextStart, c.nextStart + 1800)), c.expected)
            << c.nextStart.secondsSinceReferenceDate;
    }
}

TEST(TimelineStatus, LaunchTargetsTheNextMeetingFromFiveMinutesBefore)
{
    const std::vector<Event> events{meeting("current", at(11), at(12, 30)), meeting("next", at(12, 5), at(13))};
    EXPECT_EQ(idsOf(TimelineEngine::launchTargets(events, at(12))), QStringList{"next"});
    EXPECT_EQ(idsOf(TimelineEngine::launchTargets(events, at(11, 59, 59))), QStringList{"current"});
    EXPECT_TRUE(TimelineEngine::launchTargets(events, at(10)).empty());
}

TEST(TimelineStatus, BusyUnion)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::vector<Viewport> expected;
    } cases[] = {
        {"touching intervals merge", {meeting("b", at(10), at(11)), meeting("a", at(9), at(10))},
            {{at(9), at(11)}}},
        {"a minute apart stay apart", {meeting("a", at(9), at(10)), meeting("b", at(10, 1), at(11))},
            {{at(9), at(10)}, {at(10, 1), at(11)}}},
        {"a contained interval", {meeting("a", at(9), at(12)), meeting("b", at(10), at(11))}, {{at(9), at(12)}}},
        {"free, zero-length and declined are not busy",
            {with(meeting("f", at(9), at(10)), markedFree), meeting("z", at(11), at(11)),
                with(meeting("d", at(12), at(13)), declinedReply)},
            {}},
        {"unknown availability and context entries are busy",
            {with(meeting("u", at(9), at(10)), unknownAvailability), contextEntry("c", at(11), at(12))},
            {{at(9), at(10)}, {at(11), at(12)}}},
        {"all-day blockers only", {allDayBlocker("x", at(24), at(48)), with(allDayBlocker("y", at(0), at(24)), markedFree)},
            {{at(24), at(48)}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimelineEngine::busyUnion(c.events), c.expected) << c.name;
}

TEST(TimelineStatus, ElapsedWidth)
{
    const Viewport window{.start = at(10), .end = at(14)}; // 100 points per hour at 400
    const Event event = meeting("a", at(11), at(12));
    const QRectF tile(100, 0, 100, 40);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Event event;
        Instant now;
        double plotWidth;
        QRectF rect;
        double expected;
    } cases[] = {
        {"before the start", event, at(10, 30), 400, tile, 0},
        {"at the start", event, at(11), 400, tile, 0},
        {"halfway", event, at(11, 30), 400, tile, 50},
        {"at the end", event, at(12), 400, tile, 100},
        {"after the end", event, at(13), 400, tile, 100},
        {"all-day", allDayBlocker("x", at(11), at(12)), at(11, 30), 400, tile, 0},
        {"declined", with(event, declinedReply), at(11, 30), 400, tile, 0},
        {"plot width not a number", event, at(11, 30), nan, tile, 0},
        {"empty tile", event, at(11, 30), 400, QRectF(100, 0, 0, 40), 0},
        {"tile clipped on the left", meeting("b", at(9), at(11)), at(10, 30), 400, QRectF(0, 0, 100, 40), 50},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TimelineEngine::elapsedWidth(c.event, c.now, window, c.plotWidth, c.rect), c.expected) << c.name;
}
