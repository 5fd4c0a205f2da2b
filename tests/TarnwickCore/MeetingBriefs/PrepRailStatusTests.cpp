/*
 * Checks the small values behind the preparation status shown for a meeting. A status is a kind
 * with its text and, for kinds that refer to a saved preparation, a date; comparing the previous
 * status with the current one decides whether the ready emphasis starts. The local context is
 * compared by value as well, so a difference in one of its fields makes two contexts unequal.
 */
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
        // True for the three kinds built from a date. The others must report no date at all.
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
    // The same date is not enough for equality; the kind counts too.
    EXPECT_NE(PrepRailStatus::ready(day), PrepRailStatus::stale(day));
}

TEST(LocalPrepContext, AnAbsentBindingNeverEqualsAPresentOneEvenWhenEmpty)
{
    const LocalPrepContext absent{.calendarRevision = 3, .binding = std::nullopt, .contextEnabled = true};
    LocalPrepContext empty = absent;
    // The optional now holds a string, if an empty one, and so differs from an optional that holds
    // nothing. Comparing just the text, with a missing binding read as empty, would lose that
    // difference.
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

TEST(PrepRailStatus, OnlyAMoveOntoANewlyReadyPreparationStartsTheEmphasis)
{
    const Instant day{1'800'000'000};
    const Instant later = day + 3600;
    struct Case {
        const char* name;
        // Empty when no earlier status is known. That never starts the emphasis, so a preparation
        // that is already ready when first seen does not draw attention.
        std::optional<PrepRailStatus> previous;
        PrepRailStatus current;
        bool starts;
    } cases[] = {
        {"first status seen", std::nullopt, PrepRailStatus::ready(day), false},
        {"generating to ready", PrepRailStatus::generating(), PrepRailStatus::ready(day), true},
        {"not generated to ready", PrepRailStatus::notGenerated(), PrepRailStatus::ready(day), true},
        {"failed to ready", PrepRailStatus::failed(), PrepRailStatus::ready(day), true},
        {"stale to ready, same date", PrepRailStatus::stale(day), PrepRailStatus::ready(day), false},
        {"refresh failed to ready, same date", PrepRailStatus::refreshFailed(day), PrepRailStatus::ready(day), false},
        {"stale to ready, new date", PrepRailStatus::stale(day), PrepRailStatus::ready(later), true},
        {"ready to ready, new date", PrepRailStatus::ready(day), PrepRailStatus::ready(later), true},
        {"ready to ready, same date", PrepRailStatus::ready(day), PrepRailStatus::ready(day), false},
        {"ready to stale", PrepRailStatus::ready(day), PrepRailStatus::stale(later), false},
        {"ready to generating", PrepRailStatus::ready(day), PrepRailStatus::generating(), false},
        {"generating to refresh failed", PrepRailStatus::generating(), PrepRailStatus::refreshFailed(day), false},
    };
    // The emphasis needs a current status of ready and a date the previous status did not have.
    // Generating has no date, so moving to ready starts it; stale to ready on the same day value
    // does not, but with a date 3600 later it does. A new date on a stale status starts nothing.
    for (const auto& test : cases)
        EXPECT_EQ(startsReadyEmphasis(test.previous, test.current), test.starts) << test.name;
}
