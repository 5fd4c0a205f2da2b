/*
 * Checks how a record of one brief-writing run is turned into JSON and read back, and how past
 * runs become an estimate of the time the next one takes. The estimate filters the runs by writer,
 * outcome, length and age, averages the latest of them, and then words the progress for a given
 * elapsed time. Runs are placed relative to one fixed instant, so limits on age can be tested to
 * the second.
 */
#include "MeetingBriefs/BriefRun.h"
#include "MeetingBriefs/BriefRunEstimate.h"

#include "Support/JsonUuid.h"
#include "TestSupport/NotANumber.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarnwick;

namespace {

const Instant runsNow = Instant::fromUnixSeconds(1767700000);

// Works backwards from the fixed instant: with 60 and 90 the run ended 60 s before it and started
// 150 s before it. A negative first number puts the end in the future, and a negative duration
// puts the start after the end.
BriefRun succeededRun(double secondsAgo, double duration, BriefWriter writer = BriefWriter::claude)
{
    return BriefRun{.eventID = "e", .provider = writer, .reason = "Manual refresh", .start = runsNow - secondsAgo - duration,
        .end = runsNow - secondsAgo, .status = "complete"};
}

BriefRunEstimate averagingSeconds(double seconds, int runs) { return {.writer = BriefWriter::claude, .sampleCount = runs, .averageSeconds = seconds}; }

} // namespace

TEST(BriefRun, TheLedgerPayloadHoldsExactlyTheEightFields)
{
    const BriefRun run{.eventID = "evt-1", .provider = BriefWriter::codex, .reason = "Morning batch", .start = Instant{100.5},
        .end = Instant{160.25}, .status = "failed", .message = "Provider unavailable."};
    const auto value = json::toValue(run);
    EXPECT_EQ(value.size(), 8u);
    EXPECT_EQ(value["id"], uuidText(run.id).toStdString());
    EXPECT_EQ(value["provider"], "codex");
    EXPECT_EQ(value["start"], 100.5);
    EXPECT_EQ(*json::fromValue<BriefRun>(value), run);
    // Two runs made with defaults must not share an id.
    EXPECT_NE(BriefRun{}.id, BriefRun{}.id);

    // A field the reader does not know is ignored and the run still comes back equal, whereas each
    // row below, with a field missing or of the wrong kind, makes the whole read fail.
    auto withExtra = value;
    withExtra["attempt"] = 2;
    EXPECT_EQ(*json::fromValue<BriefRun>(withExtra), run);

    struct Case {
        const char* name;
        void (*change)(json::Value&);
    } broken[] = {
        {"no message", [](json::Value& v) { v.erase("message"); }},
        {"no id", [](json::Value& v) { v.erase("id"); }},
        {"a null status", [](json::Value& v) { v["status"] = nullptr; }},
        {"a date as text", [](json::Value& v) { v["end"] = "2026-01-06T10:00:00Z"; }},
        {"a writer by its title", [](json::Value& v) { v["provider"] = "Claude"; }},
        {"an id that is no UUID", [](json::Value& v) { v["id"] = "run-1"; }},
    };
    for (const auto& c : broken) {
        auto changed = value;
        c.change(changed);
        EXPECT_FALSE(json::fromValue<BriefRun>(changed)) << c.name;
    }
}

// Both limits include their own value: a run of exactly 3,600 s counts, as does one that ended
// exactly 2,592,000 s ago, which is 30 days. The length must be above zero, the end not after the
// present, and the status is matched with its case.
TEST(BriefRunEstimate, OnlyRecentPlausibleSuccessesOfTheWriterCount)
{
    const auto with = [](BriefRun run, void (*change)(BriefRun&)) {
        change(run);
        return run;
    };
    struct Case {
        const char* name;
        BriefRun run;
        int counted;
    } cases[] = {
        {"complete", succeededRun(60, 90), 1},
        {"partial", with(succeededRun(60, 90), [](BriefRun& r) { r.status = "partial"; }), 1},
        {"calendar only", with(succeededRun(60, 90), [](BriefRun& r) { r.status = "calendar_only"; }), 0},
        {"failed", with(succeededRun(60, 90), [](BriefRun& r) { r.status = "failed"; }), 0},
        {"status in capitals", with(succeededRun(60, 90), [](BriefRun& r) { r.status = "Complete"; }), 0},
        {"another writer", succeededRun(60, 90, BriefWriter::codex), 0},
        {"no time at all", succeededRun(60, 0), 0},
        {"ended before it started", succeededRun(60, -5), 0},
        {"exactly an hour", succeededRun(60, 3600), 1},
        {"over an hour", succeededRun(60, 3600.5), 0},
        {"ended after runsNow", succeededRun(-1, 90), 0},
        {"ended exactly 30 days ago", succeededRun(2592000, 90), 1},
        {"ended 30 days and a second ago", succeededRun(2592001, 90), 0},
        {"start not a number", with(succeededRun(60, 90), [](BriefRun& r) { r.start = Instant{tarnwick::testing::kNaN}; }), 0},
        {"end not a number", with(succeededRun(60, 90), [](BriefRun& r) { r.end = Instant{tarnwick::testing::kNaN}; }), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefRunEstimate::of({c.run}, BriefWriter::claude, runsNow).sampleCount, c.counted) << c.name;
}

TEST(BriefRunEstimate, TheTwelveLatestAverageFromThreeOn)
{
    EXPECT_EQ(BriefRunEstimate::of({}, BriefWriter::claude, runsNow), (BriefRunEstimate{.writer = BriefWriter::claude}));
    // Two runs are counted but give no average yet; the third brings (30 + 60 + 90) / 3 = 60.
    EXPECT_EQ(BriefRunEstimate::of({succeededRun(10, 30), succeededRun(20, 60)}, BriefWriter::claude, runsNow),
        (BriefRunEstimate{.writer = BriefWriter::claude, .sampleCount = 2}));
    EXPECT_EQ(BriefRunEstimate::of({succeededRun(10, 30), succeededRun(20, 60), succeededRun(30, 90)}, BriefWriter::claude, runsNow),
        averagingSeconds(60, 3));

    // Twenty runs, the older the longer, given oldest first: only the twelve
    // newest (10 … 120 s) enter.
    std::vector<BriefRun> runs;
    // Run i ended i × 1,000 s ago and took i × 10 s. Runs 1 to 12 average 65 s; taking the first
    // twelve as given would yield 145, and all twenty 105, so the order must come from the times.
    for (int i = 20; i >= 1; --i)
        runs.push_back(succeededRun(i * 1000, i * 10));
    EXPECT_EQ(BriefRunEstimate::of(runs, BriefWriter::claude, runsNow), averagingSeconds(65, 12));
}

// Rounding comes before the split into minutes, so 59.5 becomes 1m 0s and never 60s. Finite values
// are held between 0 and 86,400 s, which is 1,440 minutes as hours are not used; infinities and
// not-a-number give 0s instead of the cap.
TEST(BriefRunEstimate, DurationTextRoundsHalvesUpAndStaysWithinADay)
{
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {45, "45s"}, {59.4, "59s"}, {59.5, "1m 0s"}, {60, "1m 0s"}, {65, "1m 5s"}, {125, "2m 5s"}, {0.4, "0s"},
        {-3, "0s"}, {86400, "1440m 0s"}, {100000, "1440m 0s"}, {1e9, "1440m 0s"}, {infinity, "0s"}, {-infinity, "0s"},
        {tarnwick::testing::kNaN, "0s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BriefRunEstimate::durationText(c.seconds), c.text) << c.seconds;
}

TEST(BriefRunEstimate, ProgressTextsCountDownFromTheAverage)
{
    // One counted run is below the three needed, so the texts show the progress of learning
    // instead of a time.
    const BriefRunEstimate learning = BriefRunEstimate::of({succeededRun(60, 20)}, BriefWriter::claude, runsNow);
    EXPECT_EQ(learning.remainingText(5), "Learning the timing\u2026");
    EXPECT_EQ(learning.description(12), "12s elapsed \u00B7 learning from recent successful Claude runs (1/3)");
    EXPECT_EQ(BriefRunEstimate::of({}, BriefWriter::apple, runsNow).description(0),
        "0s elapsed \u00B7 learning from recent successful On device runs (0/3)");

    // With an average of 90 s, 25 elapsed leave 65, and 89.2 leave 0.8, shown as 1. At exactly 90
    // nothing remains and the wording changes. An elapsed time that is negative or not a number is
    // taken as 0.
    struct Case {
        double elapsed;
        const char* label;
    } labels[] = {
        {25, "~1m 5s left"}, {89.2, "~1s left"}, {90, "A little longer\u2026"}, {200, "A little longer\u2026"},
        {tarnwick::testing::kNaN, "~1m 30s left"}, {-5, "~1m 30s left"},
    };
    for (const auto& c : labels)
        EXPECT_EQ(averagingSeconds(90, 3).remainingText(c.elapsed), c.label) << c.elapsed;

    EXPECT_EQ(averagingSeconds(90, 5).description(30),
        "30s elapsed \u00B7 about 1m 0s remaining. Recent Claude average: 1m 30s \u00B7 5 successful runs");
    EXPECT_EQ(averagingSeconds(90, 3).description(90),
        "1m 30s elapsed \u00B7 taking longer than the recent average. Recent Claude average: 1m 30s \u00B7 3 successful runs");
    // The sentence rounds the remainder as it is; the label rounds it up.
    EXPECT_EQ(averagingSeconds(90, 3).description(89.2),
        "1m 29s elapsed \u00B7 about 1s remaining. Recent Claude average: 1m 30s \u00B7 3 successful runs");
}
