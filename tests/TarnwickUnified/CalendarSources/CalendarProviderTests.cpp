#include "CalendarSources/CalendarProvider.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(CalendarSourceError, ShowsTheSourceSentenceElseTheCodeSentence)
{
    const CalendarSourceError own{.code = CalendarSourceErrorCode::failed, .message = QStringLiteral("Google sign-in expired.")};
    EXPECT_EQ(own.localizedDescription(), QStringLiteral("Google sign-in expired."));
    const CalendarSourceError bare{.code = CalendarSourceErrorCode::cancelled};
    EXPECT_EQ(bare.localizedDescription(), QStringLiteral("The calendar read was cancelled. Nothing was changed."));
    EXPECT_TRUE(bare.isCancellation());
}

} // namespace
} // namespace tarnwick
