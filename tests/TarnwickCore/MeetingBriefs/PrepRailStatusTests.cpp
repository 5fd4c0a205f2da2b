#include "MeetingBriefs/LocalPrepContext.h"
#include "MeetingBriefs/PrepRailStatus.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(PrepRailStatus, EveryKindHasItsTextAndDatedKindsCompareTheirDates)
{
    const Instant day{1'800'000'000};
    struct Case {
        PrepRailStatus status;
        const char* text;
        bool dated;
    } cases[] = {
        {PrepRailStatus::ready(day), "Prep ready", true},
        {PrepRailStatus::stale(day), "Prep needs refresh", true},
        {PrepRailStatus::refreshFailed(day), "Saved \u00b7 Update failed", true},
        {PrepRailStatus::notGenerated(), "Not prepared", false},
        {PrepRailStatus::generating(), "Preparing\u2026", false},
        {PrepRailStatus::failed(), "Couldn\u2019t prepare", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(test.status.text(), QString::fromUtf8(test.text));
        EXPECT_EQ(test.status.date().has_value(), test.dated) << test.text;
    }
    EXPECT_EQ(PrepRailStatus(), PrepRailStatus::notGenerated());
    EXPECT_EQ(PrepRailStatus::ready(day), PrepRailStatus::ready(day));
    EXPECT_NE(PrepRailStatus::ready(day), PrepRailStatus::ready(day + 1));
    EXPECT_NE(PrepRailStatus::ready(day), PrepRailStatus::stale(day));
}

TEST(LocalPrepContext, AnAbsentBindingNeverEqualsAPresentOneEvenWhenEmpty)
{
    const LocalPrepContext absent{.calendarRevision = 3, .binding = std::nullopt, .contextEnabled = true};
    LocalPrepContext empty = absent;
    empty.binding = QString();
    EXPECT_NE(absent, empty);
    EXPECT_EQ(empty, (LocalPrepContext{.calendarRevision = 3, .binding = QString(), .contextEnabled = true}));
    LocalPrepContext moved = absent;
    moved.calendarRevision = 4;
    EXPECT_NE(absent, moved);
    LocalPrepContext off = absent;
    off.contextEnabled = false;
    EXPECT_NE(absent, off);
}
