#include "DomainModel/EventBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

using namespace tarnwick;

namespace {

// `count` events of a calendar, one a minute from `firstMinute`; of one
// series when `series` is given, single events otherwise.
void add(std::vector<Event>& events, const QString& calendar, std::optional<QString> series, int count,
    int firstMinute = 0)
{
    for (int i = 0; i < count; ++i) {
        const double start = 1'800'000'000.0 + 60.0 * (firstMinute + i);
        events.push_back(Event{.id = QStringLiteral("%1-%2-%3").arg(calendar, series.value_or("single")).arg(i),
            .calendarID = calendar, .start = Instant{start}, .end = Instant{start + 60}, .seriesID = series});
    }
}

using Counts = std::map<std::pair<QString, QString>, int>;

Counts counts(const std::vector<Event>& events)
{
    Counts result;
    for (const Event& event : events)
        ++result[{event.calendarID, event.seriesID.value_or("single")}];
    return result;
}

} // namespace

TEST(EventBudget, NothingGoesWithinTheBudget)
{
    std::vector<Event> events;
    add(events, "work", "standup", 5);
    add(events, "work", std::nullopt, 5);
    EXPECT_FALSE(keepFairShare(events, 10));
    EXPECT_EQ(events.size(), 10u);
}

TEST(EventBudget, ARunawaySeriesLeavesTheOtherCalendarsAndEventsWhole)
{
    std::vector<Event> events;
    add(events, "hostile", "flood-1", 5000);
    add(events, "hostile", "flood-2", 5000, 30);
    add(events, "hostile", std::nullopt, 3, 100);
    add(events, "work", std::nullopt, 40, 2000);
    add(events, "work", "weekly", 12, 3000);
    add(events, "family", std::nullopt, 7, 4000);

    ASSERT_TRUE(keepFairShare(events, 1000));
    EXPECT_EQ(events.size(), 1000u);
    EXPECT_EQ(counts(events), (Counts{{{"hostile", "flood-1"}, 469}, {{"hostile", "flood-2"}, 469},
                                  {{"hostile", "single"}, 3}, {{"work", "single"}, 40}, {{"work", "weekly"}, 12},
                                  {{"family", "single"}, 7}}));
    // Each series keeps its earliest events.
    for (const Event& event : events) {
        if (event.seriesID == QStringLiteral("flood-1")) {
            EXPECT_LT(event.start, Instant{1'800'000'000.0 + 60.0 * 469});
        }
    }
}

TEST(EventBudget, SharesThatCannotBeSplitEvenlyAreStillSpent)
{
    struct Case {
        const char* name;
        std::vector<int> calendarSizes;
        std::size_t keep;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"one calendar is cut to the budget", {50}, 7, {7}},
        {"an odd budget over two", {10, 10}, 7, {3, 4}},
        {"small calendars whole, the rest split", {2, 100, 100}, 11, {2, 4, 5}},
        {"more calendars than places", {3, 3, 3, 3}, 2, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Event> events;
        for (std::size_t i = 0; i < c.calendarSizes.size(); ++i)
            add(events, QString::number(i), std::nullopt, c.calendarSizes[i]);
        ASSERT_TRUE(keepFairShare(events, c.keep));
        std::vector<int> kept(c.calendarSizes.size());
        for (const Event& event : events)
            ++kept[event.calendarID.toULongLong()];
        EXPECT_EQ(events.size(), c.keep);
        std::vector<int> sorted = kept;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, c.expected);
    }
}
