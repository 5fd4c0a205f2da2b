/*
 * Checks the limits put on a configured time-out, and that a repair job is the first job with
 * nothing but its prompt exchanged.
 */
#include "MeetingBriefs/BriefJob.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(BriefJob, TheTimeOutIsHeldBetweenTwentySecondsAndFiveMinutes)
{
    struct Case {
        // Values outside the range move to the nearer end: -1 becomes 20 and 1000 becomes 300.
        std::int64_t configured;
        std::int64_t job;
    } cases[] = {{5, 20}, {20, 20}, {180, 180}, {300, 300}, {1000, 300}, {-1, 20}};
    for (const auto& c : cases) {
        BriefConfiguration config;
        config.timeout = c.configured;
        EXPECT_EQ(BriefJob::timeoutFor(config), c.job) << c.configured;
    }
}

TEST(BriefJob, TheRepairRepeatsEverythingButThePrompt)
{
    const Event event{.id = "evt-1", .title = "Planning"};
    const BriefJob first{.event = event, .prompt = "Prepare the meeting.", .instructions = "Write the brief.",
        .previous = BriefDocument{.eventUID = "evt-1"}, .timeout = 45, .outputSchema = 1,
        .participation = Participation::owner, .localContextAvailable = true};
    BriefJob repair = first.repair("Fix the agenda.");
    EXPECT_EQ(repair.prompt, "Fix the agenda.");
    // Restoring the prompt lets one comparison cover the other fields.
    repair.prompt = first.prompt;
    EXPECT_EQ(repair, first);
}
