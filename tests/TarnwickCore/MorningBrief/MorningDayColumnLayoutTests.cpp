/*
 * Checks the day column's geometry, lane sharing, free-time block and per-size block faces through
 * the layout's public results, without drawing anything. A test builds its events from clock times
 * on one fixed day, passes them through a shared input builder to `MorningDayColumnLayout::of`,
 * and reads rows, blocks and lines back from the layout returned. Expected coordinates are literal
 * numbers that depend on the default 240 by 496 size, so a change to that size, the work hours or
 * the margins shifts many of them at once. Tests share no mutable state and can run in any order.
 */
#include "MorningBrief/MorningDayColumnLayout.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace tarnwick;

namespace {

// Monday 10 March 2025 in Berlin, work hours 9 to 17. The column is sized so
// that the axis is 480 points long (one point a minute) and the event area
// 198 wide.
const QTimeZone berlin("Europe/Berlin");

// Takes 24-hour times with two-digit hours, to suit the `HH:mm` pattern. Everything lands on the
// one fixed day, so an event that crosses midnight can't be built with it.
Instant at(const char* time)
{
    return Instant::fromDateTime(QDateTime(QDate(2025, 3, 10), QTime::fromString(QLatin1String(time), "HH:mm"), berlin));
}

QString hhmm(Instant date) { return date.toDateTime().toTimeZone(berlin).toString("HH:mm"); }

Event event(const char* id, const char* from, const char* to, Availability availability = Availability::busy)
{
    // The title repeats the id, so a test that checks label text sets its own title afterwards.
    // The category stays at the type's default.
    return Event{.id = QLatin1String(id), .title = QLatin1String(id), .start = at(from), .end = at(to), .availability = availability};
}

Event allDay(const char* id, Category category)
{
    const Instant midnight = Instant::fromDateTime(QDateTime(QDate(2025, 3, 10), QTime(0, 0), berlin));
    // Instants count in seconds, and this date has no clock change in Berlin, so 86400 reaches the
    // next midnight exactly.
    return Event{.id = QLatin1String(id), .start = midnight, .end = midnight + 86400, .allDay = true, .category = category};
}

// The defaults give the 480 by 198 area: 496 less 16 in height, 240 less 42 in width. Without
// letters, no block gets a badge; a test that needs one replaces `letter` before the layout is
// made.
MorningDayColumnLayout::Inputs inputs(const char* now, std::vector<Event> events, QSizeF size = {240, 496})
{
    return {.size = size,
        .now = at(now),
        .zone = berlin,
        .workStart = 9,
        .workEnd = 17,
        .events = std::move(events),
        .verifiedWeek = true,
        .metrics = MorningBriefLayoutMetrics(700),
        .timeText = hhmm,
        .letter = {}};
}

// Joins heading and range so that one string comparison covers both the wording and the times, and
// turns a missing block into "none".
QString freeText(const MorningDayColumnLayout& layout)
{
    const auto& free = layout.freeBlock();
    return free ? free->heading + " " + free->range : QStringLiteral("none");
}

} // namespace

TEST(MorningDayColumn, HourRowsCoverTheWorkingDayTopToBottom)
{
    const auto layout = MorningDayColumnLayout::of(inputs("08:00", {}));

    // Both ends of the day get a row, hence nine labels for eight hours. 13:00 is four hours down,
    // at 4 × 60 = 240.
    ASSERT_EQ(layout.hours().size(), 9u);
    EXPECT_EQ(layout.hours().front().text, "09:00");
    EXPECT_EQ(layout.hours().front().date, at("09:00"));
    EXPECT_DOUBLE_EQ(layout.hours().front().y, 0);
    EXPECT_EQ(layout.hours()[4].text, "13:00");
    EXPECT_DOUBLE_EQ(layout.hours()[4].y, 240);
    EXPECT_EQ(layout.hours().back().text, "17:00");
    EXPECT_DOUBLE_EQ(layout.hours().back().y, layout.axisLength());
    EXPECT_DOUBLE_EQ(layout.axisLength(), 480);
    EXPECT_DOUBLE_EQ(layout.eventAreaWidth(), 198);
}

TEST(MorningDayColumn, TinySizesKeepAPointOfAxisAndArea)
{
    // Subtracting the margins from 10 by 10 would give negative lengths, as would the 3 point gap
    // taken from a 1 point lane. Each result is held at 1 instead.
    const auto layout = MorningDayColumnLayout::of(inputs("10:00", {event("a", "10:00", "11:00")}, {10, 10}));

    EXPECT_DOUBLE_EQ(layout.axisLength(), 1);
    EXPECT_DOUBLE_EQ(layout.eventAreaWidth(), 1);
    ASSERT_EQ(layout.blocks().size(), 1u);
    EXPECT_DOUBLE_EQ(layout.blocks().front().rect.width(), 1);
}

TEST(MorningDayColumn, LargestUnbookedBlock)
{
    struct Case {
        const char* name;
        const char* now;
        std::vector<Event> events;
        QString shown;
    };
    // An hour is the shortest stretch shown: 16:00–17:00 passes, 16:01–17:00 doesn't. The heading
    // says "remaining" once now is past the start of work, but not at 09:00 itself. In "a meeting
    // inside another" the events come out of order and the booked time must run to the later end:
    // taking 12:00 from the inner meeting would wrongly offer 12:00–17:00.
    const std::vector<Case> cases{
        {"empty day before work", "08:00", {}, "Largest unbooked block 09:00–17:00"},
        {"at the very start", "09:00", {event("a", "09:00", "16:00")}, "Largest unbooked block 16:00–17:00"},
        {"59 minutes are too short", "08:00", {event("a", "09:00", "16:01")}, "none"},
        {"counted from now once begun", "10:30", {}, "Largest remaining unbooked block 10:30–17:00"},
        {"now inside a meeting", "10:30", {event("a", "10:00", "11:00")}, "Largest remaining unbooked block 11:00–17:00"},
        {"equal gaps: the earliest", "08:00", {event("a", "11:00", "12:00"), event("b", "14:00", "15:00")},
            "Largest unbooked block 09:00–11:00"},
        {"meetings past the edges book only inside", "08:00", {event("a", "07:00", "10:00"), event("b", "16:00", "19:00")},
            "Largest unbooked block 10:00–16:00"},
        {"a meeting inside another", "08:00", {event("b", "11:00", "12:00"), event("a", "10:00", "15:00")},
            "Largest unbooked block 15:00–17:00"},
        {"overlapping meetings", "08:00", {event("a", "09:30", "12:00"), event("b", "11:00", "14:00")},
            "Largest unbooked block 14:00–17:00"},
        {"a free event books nothing", "08:00", {event("a", "09:00", "12:00", Availability::free)},
            "Largest unbooked block 09:00–17:00"},
        {"a plain all-day entry books nothing", "08:00", {allDay("trip", Category::context)},
            "Largest unbooked block 09:00–17:00"},
        {"an all-day blocker", "08:00", {allDay("off", Category::meeting)}, "none"},
        {"unknown availability, even after hours", "08:00", {event("a", "19:00", "20:00", Availability::unknown)}, "none"},
        {"after the working day", "17:30", {}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(freeText(MorningDayColumnLayout::of(inputs(c.now, c.events))), c.shown);
    }

    // With the week unverified even an empty day yields no block, though the same inputs verified
    // give 09:00–17:00.
    auto unverified = inputs("08:00", {});
    unverified.verifiedWeek = false;
    EXPECT_FALSE(MorningDayColumnLayout::of(unverified).freeBlock());
    // A stretch too short to show is still the largest one.
    EXPECT_EQ(MorningDayColumnLayout::largestUnbookedBlock({event("a", "09:00", "16:01")}, Viewport{at("09:00"), at("17:00")},
                  at("08:00"), true),
        (Viewport{at("16:01"), at("17:00")}));
}

TEST(MorningDayColumn, UnbookedBlockSpansItsStretchOfTheAxis)
{
    const auto layout = MorningDayColumnLayout::of(inputs("08:00", {event("a", "09:00", "11:00"), event("b", "14:00", "17:00")}));

    ASSERT_TRUE(layout.freeBlock());
    // The gap 11:00–14:00 starts 120 minutes into the day and lasts 180. Blocks sit 7 points below
    // the axis origin and 42 from the left, and the width is the 198 area less the 3 point gap.
    EXPECT_EQ(layout.freeBlock()->rect, QRectF(42, 120 + 7, 195, 180));
}

TEST(MorningDayColumn, NowLineOnlyWithinTheWorkingHours)
{
    // Both ends of the working day count as inside, and one minute beyond either removes the line.
    // It lies at 6.5 plus the minutes since 09:00, half a point higher than the top of a block
    // starting then.
    EXPECT_EQ(MorningDayColumnLayout::of(inputs("10:30", {})).nowLineY(), 90 + 6.5);
    EXPECT_EQ(MorningDayColumnLayout::of(inputs("09:00", {})).nowLineY(), 6.5);
    EXPECT_EQ(MorningDayColumnLayout::of(inputs("17:00", {})).nowLineY(), 480 + 6.5);
    EXPECT_FALSE(MorningDayColumnLayout::of(inputs("08:59", {})).nowLineY());
    EXPECT_FALSE(MorningDayColumnLayout::of(inputs("17:01", {})).nowLineY());
}

TEST(MorningDayColumn, BlockFaceFollowsItsSize)
{
    struct Case {
        double minutes; // one point each
        double width;   // of the block
        bool lettered;
        bool badge, text, range;
        double textSize;
    };
    // The compact block text size is 10.
    const std::vector<Case> cases{
        {10.9, 150, false, false, false, false, 9},
        {11, 150, false, false, true, false, 9},
        {21.9, 150, false, false, true, false, 9},
        {22, 150, false, false, true, false, 10},
        {33.9, 150, false, false, true, false, 10},
        {34, 90, false, false, true, true, 10},
        {34, 89.9, false, false, true, false, 10},
        {17.9, 150, true, false, true, false, 9},
        {18, 150, true, true, true, false, 9},
        {40, 70, true, true, true, false, 10},
        {40, 69.9, true, true, false, false, 10},
        {10.9, 69.9, true, false, false, false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.minutes << " high, " << c.width << " wide, lettered " << c.lettered);
        Event meeting = event("m", "10:00", "10:00");
        meeting.title = "Design review";
        meeting.end = meeting.start + c.minutes * 60;
        // The 45 added is the 42 left of the event area plus the 3 point gap, so a lone block
        // comes out exactly `width` wide.
        auto in = inputs("08:00", {meeting}, {c.width + 45, 496});
        if (c.lettered)
            in.letter = [](const QString& id) { return id == "m" ? std::optional<QChar>('A') : std::nullopt; };
        const auto layout = MorningDayColumnLayout::of(in);

        ASSERT_EQ(layout.blocks().size(), 1u);
        const auto& block = layout.blocks().front();
        // Fractional minutes and widths pick up rounding on the way through the layout, hence the
        // tolerance.
        EXPECT_NEAR(block.rect.height(), c.minutes, 1e-9);
        EXPECT_NEAR(block.rect.width(), c.width, 1e-9);
        EXPECT_EQ(block.showsBadge, c.badge);
        EXPECT_EQ(block.showsText, c.text);
        EXPECT_EQ(block.showsTimeRange, c.range);
        EXPECT_EQ(block.textSize, c.textSize);
    }
}

TEST(MorningDayColumn, BlockPlacesTheRealEventWithItsLabel)
{
    Event lunch = event("lunch", "12:00", "13:00");
    lunch.title = "Healthy lunch";
    lunch.category = Category::context;
    const auto layout = MorningDayColumnLayout::of(inputs("08:00", {event("a", "11:30", "12:30"), lunch}));

    ASSERT_EQ(layout.blocks().size(), 2u);
    const auto* block = layout.block("lunch");
    ASSERT_TRUE(block);
    // Laid out as a meeting, so it takes a lane beside the meeting.
    EXPECT_EQ(block->event.category, Category::context);
    EXPECT_EQ(block->lane, 1);
    // Two lanes halve the area to 99, less the gap gives 96. Noon is 180 minutes after 09:00.
    EXPECT_EQ(block->rect, QRectF(42 + 99, 180 + 7, 96, 60));
    EXPECT_EQ(block->label, "Healthy lunch · 12:00–13:00");
    EXPECT_EQ(block->timeRange, "12:00–13:00");
    // Hit testing must return the very block that lookup by id does, so the pointers are compared.
    // The point (50, 170) falls in the first lane, where "a" covers 157 to 217; (50, 300) is below
    // both blocks.
    EXPECT_EQ(layout.blockAt({150, 200}), block);
    EXPECT_EQ(layout.blockAt({50, 170})->id(), "a");
    EXPECT_FALSE(layout.blockAt({50, 300}));
}

TEST(MorningDayColumn, ChainOfOverlapsSharesTheLaneCount)
{
    // a holds lane 0, b lane 1, c lane 2; d overlaps only a, which joins it
    // to the cluster of c; e overlaps nothing.
    const auto layout = MorningDayColumnLayout::of(inputs("08:00",
        {event("a", "10:00", "12:00"), event("b", "10:30", "11:00"), event("c", "10:45", "11:30"), event("d", "11:45", "13:00"),
            event("e", "14:00", "15:00")}));

    struct Expected {
        const char* id;
        int lane, count;
    };
    // By 11:45 both b and c are over, so d takes the lowest free lane, 1, yet keeps the cluster's
    // count of three: x is 42 + 66 = 108 and the width 63. Alone in its cluster, e gets the full
    // 195.
    for (const Expected& e : {Expected{"a", 0, 3}, {"b", 1, 3}, {"c", 2, 3}, {"d", 1, 3}, {"e", 0, 1}}) {
        SCOPED_TRACE(e.id);
        const auto* block = layout.block(QLatin1String(e.id));
        ASSERT_TRUE(block);
        EXPECT_EQ(block->lane, e.lane);
        EXPECT_EQ(block->laneCount, e.count);
        EXPECT_DOUBLE_EQ(block->rect.x(), 42 + 198.0 * e.lane / e.count);
        EXPECT_DOUBLE_EQ(block->rect.width(), 198.0 / e.count - 3);
    }
}
