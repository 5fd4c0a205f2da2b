/*
 * Checks that a stored reminder lead, in minutes, joins the presets in ascending order without a
 * duplicate, and that a lead is worded correctly.
 */
#include "MeetingBriefs/ReminderLead.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(ReminderLead, OptionsAreThePresetsWithTheStoredValueInItsPlaceOnce)
{
    using Minutes = std::vector<std::int64_t>;
    struct Case {
        std::int64_t stored;
        Minutes options;
    };
    const Case cases[] = {
        {1, {0, 1, 2, 5, 10, 15, 30, 60}},      // a preset is not listed twice
        {45, {0, 1, 2, 5, 10, 15, 30, 45, 60}}, // between 30 and 60
        {7, {0, 1, 2, 5, 7, 10, 15, 30, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(ReminderLead::options(c.stored), c.options);
    }
}

TEST(ReminderLead, LabelsNameTheStartOrTheMinutesBefore)
{
    struct Case {
        std::int64_t minutes;
        const char* label;
    };
    // 0 has its own wording and 1 the singular; 60 stays in minutes instead of turning into an
    // hour.
    const Case cases[] = {
        {0, "At start"},
        {1, "1 minute before"},
        {30, "30 minutes before"},
        {60, "60 minutes before"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReminderLead::label(c.minutes), QString::fromUtf8(c.label)) << c.minutes;
}
