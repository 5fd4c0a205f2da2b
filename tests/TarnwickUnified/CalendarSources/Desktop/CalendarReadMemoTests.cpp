#include "CalendarSources/Desktop/CalendarReadMemo.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

const QString work = QStringLiteral("work");

// The timeline's week and the 90 days of history a brief reads.
const Instant weekStart = Instant::fromUnixSeconds(1'800'000'000);
const Instant weekEnd = weekStart + 8 * 86400.0;
const Instant historyStart = weekStart - 90 * 86400.0;

CalendarReadMemo::Conditions conditions(Instant from, Instant to, QByteArray revision = "r1")
{
    return {.revision = std::move(revision), .notifications = 4, .from = from, .to = to, .zone = "Europe/Berlin",
        .locale = QStringLiteral("en_GB"), .context = {.calendarID = work}};
}

std::vector<Event> events(const QString& title)
{
    return {Event{.id = title, .calendarID = work, .title = title, .start = weekStart, .end = weekStart + 1800.0}};
}

QString keptTitle(const CalendarReadMemo& memo, const CalendarReadMemo::Conditions& asked)
{
    const CalendarReadMemo::Kept* kept = memo.find(work, asked);
    return kept && !kept->events->empty() ? kept->events->front().title : QString();
}

// The periodic re-read of the week must still be answered after a brief read
// the history in between; otherwise each re-read parses the whole calendar.
TEST(CalendarReadMemo, AReadOfAnotherRangeLeavesTheWeeksReadKept)
{
    CalendarReadMemo memo;
    memo.keep(work, conditions(weekStart, weekEnd), events("week"), false);
    memo.keep(work, conditions(historyStart, weekStart), events("history"), false);

    EXPECT_EQ(keptTitle(memo, conditions(weekStart, weekEnd)), "week");
    EXPECT_EQ(keptTitle(memo, conditions(historyStart, weekStart)), "history");
}

TEST(CalendarReadMemo, AnEntryAnswersOnlyWhatItWasMadeFromAndANewReadOfItsRangeReplacesIt)
{
    CalendarReadMemo memo;
    memo.keep(work, conditions(weekStart, weekEnd), events("first"), false);
    CalendarReadMemo::Conditions moved = conditions(weekStart, weekEnd);
    ++moved.notifications;
    EXPECT_EQ(memo.find(work, moved), nullptr);
    EXPECT_EQ(memo.find(work, conditions(weekStart, weekEnd + 1.0)), nullptr);
    EXPECT_EQ(memo.find(QStringLiteral("home"), conditions(weekStart, weekEnd)), nullptr);

    memo.keep(work, conditions(weekStart, weekEnd), events("second"), false);
    EXPECT_EQ(keptTitle(memo, conditions(weekStart, weekEnd)), "second");
}

// A changed calendar makes every range it kept useless: those go at once
// rather than holding their events until they age out.
TEST(CalendarReadMemo, ANewRevisionDropsTheOtherRangesOfTheOldOne)
{
    CalendarReadMemo memo;
    memo.keep(work, conditions(historyStart, weekStart), events("history"), false);
    memo.keep(work, conditions(weekStart, weekEnd, "r2"), events("week"), false);

    EXPECT_EQ(memo.find(work, conditions(historyStart, weekStart)), nullptr);
    EXPECT_EQ(memo.find(work, conditions(historyStart, weekStart, "r2")), nullptr);
    EXPECT_EQ(keptTitle(memo, conditions(weekStart, weekEnd, "r2")), "week");
}

TEST(CalendarReadMemo, ACalendarKeepsItsNewestRangesOnly)
{
    CalendarReadMemo memo;
    const auto day = [](int n) { return conditions(weekStart + n * 86400.0, weekStart + (n + 1) * 86400.0); };
    for (int n = 0; n <= int(CalendarReadMemo::rangesPerCalendar); ++n)
        memo.keep(work, day(n), events(QString::number(n)), false);

    EXPECT_EQ(memo.find(work, day(0)), nullptr);
    for (int n = 1; n <= int(CalendarReadMemo::rangesPerCalendar); ++n)
        EXPECT_EQ(keptTitle(memo, day(n)), QString::number(n));
}

TEST(CalendarReadMemo, ACalendarWithoutARevisionIsNeverKept)
{
    CalendarReadMemo memo;
    memo.keep(work, conditions(weekStart, weekEnd), events("week"), false);
    memo.keep(work, conditions(historyStart, weekStart, QByteArray()), events("history"), false);

    EXPECT_EQ(memo.find(work, conditions(weekStart, weekEnd)), nullptr);
    EXPECT_EQ(memo.find(work, conditions(historyStart, weekStart, QByteArray())), nullptr);
}

// A reader tells an unchanged answer by the tags of the reads it is made
// of: a tag names one kept read, never another of this memo or of another.
TEST(CalendarReadMemo, EachKeptReadHasATagOfItsOwn)
{
    CalendarReadMemo memo;
    CalendarReadMemo other;
    const QByteArray first = memo.keep(work, conditions(weekStart, weekEnd), events("week"), false);
    const QByteArray again = memo.keep(work, conditions(weekStart, weekEnd), events("week"), false);
    const QByteArray elsewhere = other.keep(work, conditions(weekStart, weekEnd), events("week"), false);

    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, again);
    EXPECT_NE(again, elsewhere);
    EXPECT_NE(first, elsewhere);
    const CalendarReadMemo::Kept* kept = memo.find(work, conditions(weekStart, weekEnd));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->tag, again);
    EXPECT_TRUE(memo.keep(work, conditions(weekStart, weekEnd, QByteArray()), events("week"), false).isEmpty());
}

} // namespace
} // namespace tarnwick
