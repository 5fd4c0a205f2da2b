/*
 * Checks how AssistantUsageStore counts assistant calls and keeps the counts in preferences. A
 * call goes through begin, which returns an id, and then finish or finishUsage, which takes that
 * id with an outcome and the token counts, if there are some. snapshot gives the totals per
 * writer, the calls per day and the recent calls. Many tests run over UsageStoreOverMemory, whose
 * fixed clock and Berlin zone make dates predictable and whose preferences can be inspected or
 * made to fail. Tests with several stores share one file in a temporary folder, where the order of
 * first reads, starts and endings matters.
 */
#include "AssistantRuntimes/AssistantUsageAttempt.h"
#include "AssistantRuntimes/AssistantUsageStore.h"

#include "AppModel/DomainUsagePreferences.h"
#include "Support/LocalTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include "TestSupport/Skips.h"

namespace tarnwick::assistant_usage_tests {

namespace {

// 2026-03-10 12:00 UTC.
constexpr Instant usageNoon{794'836'800};

// Built on first use instead of before main. The lambdas that return it hand the store a copy,
// since their deduced return type drops the reference.
const QTimeZone& usageBerlin()
{
    static const QTimeZone zone("Europe/Berlin");
    return zone;
}

// A store over memory preferences in Berlin, with a view of what they hold.
struct UsageStoreOverMemory {
    // stored is the current form's value and former the older one's; leaving out both gives a
    // first start with nothing saved. preferences is a plain pointer to an object handed over to
    // the store, so it must not be used once store is gone. The clock callback captures this and
    // reads now when called, so the struct has to stay at its address.
    explicit UsageStoreOverMemory(std::optional<json::Value> stored = std::nullopt, std::optional<json::Value> former = std::nullopt)
    {
        auto owned = std::make_unique<MemoryUsagePreferences>();
        owned->stored = std::move(stored);
        owned->former = std::move(former);
        preferences = owned.get();
        store = std::make_unique<AssistantUsageStore>(
            std::move(owned), [this] { return now; }, [] { return usageBerlin(); });
    }

    // Decodes what was saved, apart from what the store holds in memory. It needs a stored value,
    // since value() throws on an empty optional. A failed decode is reported and gives a default
    // snapshot, so the calling test can go on.
    AssistantUsageSnapshot storedSnapshot() const
    {
        auto decoded = json::fromValue<AssistantUsageSnapshot>(preferences->stored.value());
        // error() is reached only when the expectation fails, because the macro builds its message
        // in that branch alone.
        EXPECT_TRUE(decoded) << decoded.error().description().toStdString();
        return decoded ? *decoded : AssistantUsageSnapshot{};
    }

    Instant now = usageNoon;
    MemoryUsagePreferences* preferences = nullptr;
    std::unique_ptr<AssistantUsageStore> store;
};

} // namespace

// The former form has totals but no days, so all of its 5 + 2 = 7 calls must show up as calls
// before the daily history, which starts at the store's clock. The single write shows that the
// first snapshot call also saves the new form.
TEST(AssistantUsage, AFirstStartTakesOverTheFormerTotalsAndWritesTheNewForm)
{
    const json::Value former = json::Value::parse(
        R"({"claude":{"calls":5,"reportedCalls":3,"inputTokens":900,"outputTokens":80,"cachedTokens":40},
            "codex":{"calls":2,"reportedCalls":0,"inputTokens":0,"outputTokens":0,"cachedTokens":0}})");
    UsageStoreOverMemory usage(std::nullopt, former);

    const auto snapshot = usage.store->snapshot();
    EXPECT_EQ(snapshot.totals.at("claude"),
              (AssistantUsageTotals{.calls = 5, .reportedCalls = 3, .inputTokens = 900, .outputTokens = 80, .cachedTokens = 40}));
    EXPECT_EQ(snapshot.totals.at("codex").calls, 2);
    EXPECT_TRUE(snapshot.days.empty());
    EXPECT_TRUE(snapshot.recent.empty());
    EXPECT_EQ(snapshot.historyStarted, usageNoon);
    EXPECT_EQ(snapshot.callsBeforeDailyHistory(), 7);
    EXPECT_EQ(usage.preferences->writes, 1);
    EXPECT_EQ(usage.storedSnapshot(), snapshot);
    EXPECT_EQ(usage.preferences->former, former) << "the former value is left in place";

    // Once the new form holds a snapshot, the former one is never read again.
    usage.preferences->former = json::Value::parse(R"({"claude":{"calls":99,"reportedCalls":0,"inputTokens":0,"outputTokens":0,"cachedTokens":0}})");
    // This store is handed both forms, and a count of 5 instead of 99 tells which one it used.
    UsageStoreOverMemory later(usage.preferences->stored, usage.preferences->former);
    EXPECT_EQ(later.store->snapshot().totals.at("claude").calls, 5);
}

// The former form is taken over whole or not at all: the 5 calls of the incomplete claude entry
// are dropped. An empty start is saved too, so each case ends with one write.
TEST(AssistantUsage, AFirstStartWithoutAReadableFormerFormBeginsEmpty)
{
    struct Case {
        const char* name;
        std::optional<json::Value> former;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt},
        {"a key missing", json::Value::parse(R"({"claude":{"calls":5}})")},
        {"not an object", json::Value("claude=5")},
    };
    for (const auto& c : cases) {
        UsageStoreOverMemory usage(std::nullopt, c.former);
        const auto snapshot = usage.store->snapshot();
        EXPECT_EQ(snapshot, AssistantUsageSnapshot::empty(usageNoon)) << c.name;
        EXPECT_EQ(usage.preferences->writes, 1) << c.name;
    }
}

// Comparing the whole entry also proves that ended and usage are missing keys, not nulls, while
// the call runs. The start carries half a second to show that fractions are kept.
TEST(AssistantUsage, TheStoredFormKeepsTheFieldNamesAndLeavesAbsentValuesOut)
{
    UsageStoreOverMemory usage;
    const auto id = usage.store->begin(BriefWriter::codex, Instant{794'836'800.5});
    ASSERT_TRUE(id);
    const json::Value& stored = *usage.preferences->stored;
    EXPECT_EQ(stored.at("recent").at(0),
              json::Value::parse(R"({"id":")" + uuidText(*id).toStdString()
                                 + R"(","writer":"codex","started":794836800.5,"status":"Running"})"));
    // Noon UTC is 13:00 in Berlin, so local midnight lies 13 * 3600 = 46800 seconds earlier:
    // 794836800 - 46800 = 794790000.
    EXPECT_EQ(stored.at("days"), json::Value::parse(R"([{"date":794790000.0,"calls":1}])")) << "local midnight in Berlin";

    usage.store->finish(*id, AssistantUsageOutcome::completed, AssistantTokenUsage{.input = 10, .output = 2, .cached = 0}, usageNoon + 60);
    const auto call = usage.preferences->stored->at("recent").at(0);
    EXPECT_EQ(call.at("ended"), usageNoon.secondsSinceReferenceDate + 60);
    EXPECT_EQ(call.at("status"), "Completed");
    // A cached count of 0 is still written, because the report it belongs to is present.
    EXPECT_EQ(call.at("usage"), json::Value::parse(R"({"input":10,"output":2,"cached":0})"));
}

// Only the second call is finished, and recent lists the newest first, so the open call sits at
// index 1. The next store's first read closes it as Interrupted and gives it neither an end nor
// counts, since nothing reported them.
TEST(AssistantUsage, ACallLeftRunningIsReadBackInterruptedAndCanNoLongerBeFinished)
{
    UsageStoreOverMemory earlier;
    const auto running = earlier.store->begin(BriefWriter::claude, usageNoon);
    const auto done = earlier.store->begin(BriefWriter::claude, usageNoon + 1);
    earlier.store->finish(*done, AssistantUsageOutcome::failed, std::nullopt, usageNoon + 2);

    UsageStoreOverMemory next(earlier.preferences->stored);
    const auto snapshot = next.store->snapshot();
    ASSERT_EQ(snapshot.recent.size(), 2u);
    EXPECT_EQ(snapshot.recent[1].status, "Interrupted");
    EXPECT_FALSE(snapshot.recent[1].ended);
    EXPECT_FALSE(snapshot.recent[1].usage);
    EXPECT_EQ(snapshot.recent[0].status, "Failed");
    EXPECT_EQ(next.storedSnapshot(), snapshot) << "the first read rewrites the stored value";

    // Both ids are closed by now, one as Interrupted and one as Failed. A late ending must change
    // neither of them, nor add its tokens to the totals.
    const int writes = next.preferences->writes;
    next.store->finish(*running, AssistantUsageOutcome::completed, AssistantTokenUsage{.input = 1, .output = 1, .cached = 1}, usageNoon + 3);
    next.store->finish(*done, AssistantUsageOutcome::completed, std::nullopt, usageNoon + 3);
    EXPECT_EQ(next.store->snapshot(), snapshot);
    EXPECT_EQ(next.preferences->writes, writes) << "ignored endings write nothing";
}

// recent holds at most 200 calls, but the totals and days go on counting calls that have left it.
// With 201 calls ids[0] drops out, ids[1] becomes the oldest entry and the total stays 201.
TEST(AssistantUsage, TheTwoHundredAndFirstCallPushesOutTheOldestWhichCanNoLongerBeFinished)
{
    UsageStoreOverMemory usage;
    std::vector<QUuid> ids;
    for (int i = 0; i < 201; ++i)
        ids.push_back(*usage.store->begin(BriefWriter::claude, usageNoon + i));

    auto snapshot = usage.store->snapshot();
    ASSERT_EQ(snapshot.recent.size(), 200u);
    EXPECT_EQ(snapshot.recent.front().id, ids.back()) << "newest first";
    EXPECT_EQ(snapshot.recent.back().id, ids[1]);
    EXPECT_EQ(snapshot.totals.at("claude").calls, 201);
    EXPECT_EQ(snapshot.days.size(), 1u);
    EXPECT_EQ(snapshot.days.front().calls, 201);

    // An ending needs its entry in recent. With that gone, the 500 input and 5 output tokens must
    // not reach the totals, which would otherwise count a report without a call to show for it.
    usage.store->finish(ids.front(), AssistantUsageOutcome::completed, AssistantTokenUsage{.input = 500, .output = 5, .cached = 0}, usageNoon + 300);
    EXPECT_EQ(usage.store->snapshot(), snapshot) << "not even the token totals change";
}

TEST(AssistantUsage, DaysAreLocalToTheUsersZoneAndOnlyTheNewestNinetyAreKept)
{
    UsageStoreOverMemory usage;
    // 23:30 and 00:30 in Berlin, an hour apart, fall on two local days
    // (one UTC day); 23:30 twice shares one.
    const Instant lateEvening = usageNoon + 10.5 * 3600;
    // 12:00 UTC plus 10.5 hours is 22:30 UTC, which is 23:30 in Berlin in March.
    usage.store->begin(BriefWriter::claude, lateEvening);
    usage.store->begin(BriefWriter::codex, lateEvening + 60);
    usage.store->begin(BriefWriter::claude, lateEvening + 3600);
    auto snapshot = usage.store->snapshot();
    ASSERT_EQ(snapshot.days.size(), 2u);
    EXPECT_EQ(snapshot.days[0], (AssistantUsageDay{.date = LocalTime::startOfDay(QDate(2026, 3, 10), usageBerlin()), .calls = 2}));
    EXPECT_EQ(snapshot.days[1], (AssistantUsageDay{.date = LocalTime::startOfDay(QDate(2026, 3, 11), usageBerlin()), .calls = 1}));

    // Earlier days arriving late are sorted in; 91 days in all keep the newest 90.
    for (int day = 1; day <= 89; ++day)
        usage.store->begin(BriefWriter::codex, usageNoon - day * 86400.0);
    // 10 and 11 March plus the 89 earlier days make 91. The oldest, 89 days before 10 March, is
    // dropped, so the first day kept lies 88 days before it.
    snapshot = usage.store->snapshot();
    ASSERT_EQ(snapshot.days.size(), 90u);
    EXPECT_EQ(snapshot.days.front().date, LocalTime::startOfDay(QDate(2026, 3, 10).addDays(-88), usageBerlin()));
    EXPECT_EQ(snapshot.days.back().date, LocalTime::startOfDay(QDate(2026, 3, 11), usageBerlin()));
    EXPECT_TRUE(std::is_sorted(snapshot.days.begin(), snapshot.days.end(), [](auto& a, auto& b) { return a.date < b.date; }));
    // The totals hold 2 + 1 + 89 = 92 calls and the kept days 91, which leaves 1 before the daily
    // history.
    EXPECT_EQ(snapshot.totalCalls(), 92);
    EXPECT_EQ(snapshot.callsBeforeDailyHistory(), 1) << "the day that fell out of the window";
}

// A report counts in reportedCalls whenever it is given, so one made of zeros adds 1 and an absent
// one adds nothing. An end 30 seconds before the start is moved up to the start, so a call's
// length cannot become negative.
TEST(AssistantUsage, FinishingRecordsTheOutcomeAndAddsOnlyReportedCounts)
{
    struct Case {
        const char* name;
        std::optional<AssistantTokenUsage> reported;
        // Seconds from usageNoon: endOffset is the end passed to finish, while ended below is the
        // one that must be recorded.
        double endOffset;
        AssistantUsageTotals totals;
        double ended;
    };
    const Case cases[] = {
        {"no counts", std::nullopt, 30, {.calls = 1}, 30},
        {"zero counts still count a report", AssistantTokenUsage{}, 30, {.calls = 1, .reportedCalls = 1}, 30},
        {"counts", AssistantTokenUsage{.input = 1200, .output = 300, .cached = 1000}, 30,
         {.calls = 1, .reportedCalls = 1, .inputTokens = 1200, .outputTokens = 300, .cachedTokens = 1000}, 30},
        {"an end before the start", std::nullopt, -30, {.calls = 1}, 0},
    };
    for (const auto& c : cases) {
        UsageStoreOverMemory usage;
        const auto id = usage.store->begin(BriefWriter::codex, usageNoon);
        usage.store->finish(*id, AssistantUsageOutcome::cancelled, c.reported, usageNoon + c.endOffset);
        const auto snapshot = usage.store->snapshot();
        EXPECT_EQ(snapshot.totals.at("codex"), c.totals) << c.name;
        EXPECT_EQ(snapshot.recent.front().ended, usageNoon + c.ended) << c.name;
        EXPECT_EQ(snapshot.recent.front().status, "Cancelled") << c.name;
        EXPECT_EQ(snapshot.recent.front().usage, c.reported) << c.name;
        // The ending does not move lastUsed: it stays at noon even where the call ends 30 seconds
        // later.
        EXPECT_EQ(snapshot.lastUsed.at("codex"), usageNoon) << c.name;
        EXPECT_EQ(usage.storedSnapshot(), snapshot) << c.name;
    }
}

// Adding has to stop at the limit, because signed overflow is undefined in C++. inputTokens starts
// one below the largest value, so 5 more would pass it and must end exactly there. outputTokens
// starts at 0 and still gets its 1, so a full counter does not hold back the others.
TEST(AssistantUsage, CountsStopAtTheLargestValueInsteadOfWrapping)
{
    AssistantUsageSnapshot stored = AssistantUsageSnapshot::empty(usageNoon);
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    stored.totals["claude"] = {.calls = largest, .reportedCalls = largest, .inputTokens = largest - 1};
    UsageStoreOverMemory usage(json::toValue(stored));
    const auto id = usage.store->begin(BriefWriter::claude, usageNoon);
    usage.store->finish(*id, AssistantUsageOutcome::completed, AssistantTokenUsage{.input = 5, .output = 1, .cached = 0}, usageNoon);
    const auto totals = usage.store->snapshot().totals.at("claude");
    EXPECT_EQ(totals.calls, largest);
    EXPECT_EQ(totals.reportedCalls, largest);
    EXPECT_EQ(totals.inputTokens, largest);
    EXPECT_EQ(totals.outputTokens, 1);
}

// The window of seven days runs from -6 to 0. The 7 calls on day -9 fall outside it, the two
// buckets on day -5 merge into 2 + 1 = 3, day 0 has 4, and the other five days are filled in with
// 0.
TEST(AssistantUsage, TheDailySeriesEndsOnTheReferenceDayWithZerosForDaysWithoutCalls)
{
    AssistantUsageSnapshot snapshot = AssistantUsageSnapshot::empty(usageNoon);
    const auto day = [](int offset) { return LocalTime::startOfDay(QDate(2026, 3, 10).addDays(offset), usageBerlin()); };
    // A bucket counted at 01:00 in another zone still falls on its Berlin day.
    snapshot.days = {{.date = day(-9), .calls = 7}, {.date = day(-5), .calls = 2}, {.date = day(-5) + 3600, .calls = 1}, {.date = day(0), .calls = 4}};

    const auto series = snapshot.dailySeries(7, usageNoon, usageBerlin());
    std::vector<AssistantUsageDay> expected;
    for (int offset = -6; offset <= 0; ++offset)
        expected.push_back({.date = day(offset), .calls = offset == -5 ? 3 : offset == 0 ? 4 : 0});
    EXPECT_EQ(series, expected);

    // A length of 0 gives an empty series, and a length of 1 gives the reference day alone.
    EXPECT_TRUE(snapshot.dailySeries(0, usageNoon, usageBerlin()).empty());
    EXPECT_EQ(snapshot.dailySeries(1, usageNoon, usageBerlin()), (std::vector<AssistantUsageDay>{{.date = day(0), .calls = 4}}));
}

// The value parses as JSON but does not decode as a snapshot, and nothing is salvaged from it: its
// 12 calls live on only in the copy kept aside, while counting starts again from empty.
TEST(AssistantUsage, AnUndecodableSnapshotIsKeptAsideBeforeItIsReplaced)
{
    const json::Value damaged = json::Value::parse(R"({"totals":{"claude":{"calls":12}},"days":[],"recent":[]})");
    UsageStoreOverMemory usage(damaged);
    const auto snapshot = usage.store->snapshot();
    EXPECT_EQ(snapshot, AssistantUsageSnapshot::empty(usageNoon));
    ASSERT_EQ(usage.preferences->keptAside.size(), 1u);
    // Compared as parsed values, so spacing and key order in the copy do not matter.
    EXPECT_EQ(json::Value::parse(usage.preferences->keptAside.front().toStdString()), damaged);
    EXPECT_EQ(usage.storedSnapshot(), snapshot);

    usage.store->begin(BriefWriter::claude, usageNoon);
    EXPECT_EQ(usage.preferences->keptAside.size(), 1u) << "kept aside once";
}

// Overwriting the value without a copy would lose it for good, so saving has to wait until it has
// been kept aside. Until then the store counts in memory and the stored value stays as it was.
TEST(AssistantUsage, AnUndecodableSnapshotThatCannotBeKeptAsideIsNotOverwritten)
{
    const json::Value damaged = json::Value::parse(R"({"totals":[]})");
    UsageStoreOverMemory usage(damaged);
    // Set before begin, so the save that begin leads to already meets the failure.
    usage.preferences->failure = PrivateFiles::FileError{.kind = PrivateFiles::FileError::Kind::system, .path = "/prefs", .code = EROFS};

    const auto id = usage.store->begin(BriefWriter::claude, usageNoon);
    ASSERT_TRUE(id) << "the call is still counted in memory";
    EXPECT_EQ(usage.store->snapshot().totals.at("claude").calls, 1);
    EXPECT_EQ(usage.preferences->stored, damaged);

    // Once a copy can be made, the next change keeps it and then writes.
    usage.preferences->failure.reset();
    // This save has to write the whole state held in memory, including the call begun while
    // nothing could be saved; otherwise there would be no entry to read back as Completed.
    usage.store->finish(*id, AssistantUsageOutcome::completed, std::nullopt, usageNoon + 5);
    ASSERT_EQ(usage.preferences->keptAside.size(), 1u);
    EXPECT_EQ(json::Value::parse(usage.preferences->keptAside.front().toStdString()), damaged);
    EXPECT_EQ(usage.storedSnapshot().recent.front().status, "Completed");
}

// When the calls begin, both stores hold the empty state of their first read. Each change must
// therefore build on what the file holds at that moment, since writing back a store's own older
// state would erase the other's call.
TEST(AssistantUsage, TwoStoresOverOnePreferencesFileLoseNoCall)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("preferences.json");
    const auto storeOver = [&] {
        return std::make_unique<AssistantUsageStore>(std::make_unique<DomainUsagePreferences>(PreferenceDomain(path)),
                                                     [] { return usageNoon; }, [] { return usageBerlin(); });
    };
    // The program and a headless brief command, both started before either call.
    auto program = storeOver();
    auto command = storeOver();
    // A store's first read can close running calls as Interrupted, so both first reads take place
    // before there is a call to close.
    program->snapshot();
    command->snapshot();

    const auto programCall = program->begin(BriefWriter::claude, usageNoon + 1);
    const auto commandCall = command->begin(BriefWriter::codex, usageNoon + 2);
    program->finish(*programCall, AssistantUsageOutcome::completed, AssistantTokenUsage{.input = 7, .output = 1, .cached = 0}, usageNoon + 3);
    command->finish(*commandCall, AssistantUsageOutcome::failed, std::nullopt, usageNoon + 4);

    const auto stored = json::fromValue<AssistantUsageSnapshot>(PreferenceDomain(path).value("assistantUsage.v2").value());
    ASSERT_TRUE(stored);
    // command changed the file after program's last change, so program has to take in the file
    // again for the two to match.
    EXPECT_EQ(*stored, program->snapshot());
    EXPECT_EQ(stored->totalCalls(), 2);
    EXPECT_EQ(stored->totals.at("claude").reportedCalls, 1);
    ASSERT_EQ(stored->recent.size(), 2u);
    EXPECT_EQ(stored->recent[0].status, "Failed");
    EXPECT_EQ(stored->recent[1].status, "Completed");
    EXPECT_EQ(stored->days, (std::vector<AssistantUsageDay>{{.date = LocalTime::startOfDay(QDate(2026, 3, 10), usageBerlin()), .calls = 2}}));
}

// The file's preferences, counting how often the usage value is read.
class CountedUsagePreferences final : public AssistantUsagePreferences {
public:
    // Holding reads by reference lets the const value() count and leaves the result with the test.
    // The int must outlive this object.
    explicit CountedUsagePreferences(const QString& path, int& reads) : m_file(PreferenceDomain(path)), m_reads(reads) {}
    std::optional<json::Value> value() const override
    {
        ++m_reads;
        return m_file.value();
    }
    // This and the calls below pass through uncounted, so a store can ask for the stamp without
    // moving the count.
    std::optional<json::Value> formerValue() const override { return m_file.formerValue(); }
    Result<void, PrivateFiles::FileError> set(json::Value value) override { return m_file.set(std::move(value)); }
    Result<QString, PrivateFiles::FileError> keepAside(const QByteArray& bytes) override { return m_file.keepAside(bytes); }
    std::optional<QByteArray> stamp() const override { return m_file.stamp(); }
    std::unique_ptr<Hold> hold() override { return m_file.hold(); }

private:
    DomainUsagePreferences m_file;
    int& m_reads;
};

// An open Activity page asks every few seconds: an unchanged file is not read
// again, and another process's write is.
TEST(AssistantUsage, AnUnchangedFileIsNotReadAgainButAnotherProcesssWriteIs)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("preferences.json");
    // Declared before page, whose preferences refer to it until page is destroyed.
    int reads = 0;
    AssistantUsageStore page(std::make_unique<CountedUsagePreferences>(path, reads), [] { return usageNoon; },
        [] { return usageBerlin(); });
    page.snapshot();
    page.snapshot(); // the first save's file, read once
    // Taken after the second snapshot, because a count taken after the first would miss the read
    // that follows its save.
    const int settled = reads;
    for (int poll = 0; poll < 5; ++poll)
        EXPECT_EQ(page.snapshot().totalCalls(), 0);
    EXPECT_EQ(reads, settled);

    // This store has its own uncounted preferences, so a rise in reads can come only from page.
    AssistantUsageStore command(std::make_unique<DomainUsagePreferences>(PreferenceDomain(path)), [] { return usageNoon; },
        [] { return usageBerlin(); });
    const auto call = command.begin(BriefWriter::codex, usageNoon + 1);
    ASSERT_TRUE(call);
    command.finish(*call, AssistantUsageOutcome::completed, std::nullopt, usageNoon + 2);
    EXPECT_EQ(page.snapshot().totalCalls(), 1);
    EXPECT_GT(reads, settled);
}

// The last constructor argument answers whether other processes are running. On true, a first read
// leaves Running calls alone, since their owner may still finish them; on false, it closes them as
// Interrupted.
TEST(AssistantUsage, AStartBesideALiveProcessLeavesItsRunningCallToIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("preferences.json");
    const auto storeOver = [&](bool othersRunning) {
        return std::make_unique<AssistantUsageStore>(std::make_unique<DomainUsagePreferences>(PreferenceDomain(path)),
                                                     [] { return usageNoon; }, [] { return usageBerlin(); },
                                                     [othersRunning] { return othersRunning; });
    };
    auto program = storeOver(false);
    const auto call = program->begin(BriefWriter::claude, usageNoon + 1);

    // A headless brief command starts while the program's call runs.
    auto command = storeOver(true);
    EXPECT_EQ(command->snapshot().recent.at(0).status, "Running");
    // This ending would be ignored if command's start had marked the call Interrupted, so the
    // Completed status and the one reported call both depend on command having left it alone.
    program->finish(*call, AssistantUsageOutcome::completed, AssistantTokenUsage{.input = 7, .output = 1, .cached = 0}, usageNoon + 3);
    const auto stored = program->snapshot();
    EXPECT_EQ(stored.recent.at(0).status, "Completed");
    EXPECT_EQ(stored.totals.at("claude").reportedCalls, 1);

    // Left running by a process that is gone: closed by the next start alone.
    ASSERT_TRUE(program->begin(BriefWriter::codex, usageNoon + 4));
    program.reset();
    // The answer comes from the callback alone: it says false although command still exists in
    // this test. The codex call is at index 0 because it started last.
    EXPECT_EQ(storeOver(false)->snapshot().recent.at(0).status, "Interrupted");
}

// The second process of the next test: counts its calls in the preferences
// file it is given.
PELLMOOR_TEST_WHEN_SET("PELLMOOR_USAGE_FILE", AssistantUsage, SecondProcessCountsItsCalls)
{
    const QString path = qEnvironmentVariable("PELLMOOR_USAGE_FILE");
    // An unset or non-numeric count reads as 0, and the loop then counts nothing.
    const int calls = qEnvironmentVariableIntValue("PELLMOOR_USAGE_CALLS");
    // Answers true for other processes running. The parent may have a call open when this store
    // first reads the file, and closing that call would make the parent's own ending be ignored.
    AssistantUsageStore store(std::make_unique<DomainUsagePreferences>(PreferenceDomain(path)), [] { return usageNoon; },
                              [] { return usageBerlin(); }, [] { return true; });
    for (int i = 0; i < calls; ++i) {
        const auto id = store.begin(BriefWriter::codex, usageNoon + i);
        ASSERT_TRUE(id) << i;
        store.finish(*id, AssistantUsageOutcome::completed, std::nullopt, usageNoon + i);
    }
}

// The test starts its own executable as a second process on the same file. Every call makes two
// changes, begin and finish, so 30 + 60 calls give 180 changes that must not overwrite each other.
// The 90 calls also stay below the 200 that recent keeps, so all of them can be checked at the
// end.
TEST(AssistantUsage, TwoProcessesCountingAtOnceLoseNoCall)
{
    constexpr int ours = 30;
    constexpr int theirs = 60;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("preferences.json");
    AssistantUsageStore store(std::make_unique<DomainUsagePreferences>(PreferenceDomain(path)), [] { return usageNoon; },
                              [] { return usageBerlin(); }, [] { return true; });
    // Gets the first start and its save done before the other process exists, so that the two
    // compete only over calls.
    store.snapshot();
    // Reads the file anew each time, past the store's own memory. A missing key or a value that
    // does not decode gives an empty snapshot, which the wait below takes as no codex call yet.
    const auto stored = [&] {
        const auto value = PreferenceDomain(path).value("assistantUsage.v2");
        return value ? json::fromValue<AssistantUsageSnapshot>(*value).valueOr(AssistantUsageSnapshot{}) : AssistantUsageSnapshot{};
    };

    QProcess other;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELLMOOR_USAGE_FILE"), path);
    environment.insert(QStringLiteral("PELLMOOR_USAGE_CALLS"), QString::number(theirs));
    other.setProcessEnvironment(environment);
    // The child's errors go straight to this process's error output, while its standard output
    // stays readable for the check of the result line.
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=AssistantUsage.SecondProcessCountsItsCalls")});
    ASSERT_TRUE(other.waitForStarted());
    // Ours are counted while the other process counts its own.
    QElapsedTimer waited;
    waited.start();
    // Waiting for the child's first call makes the two loops overlap. The limit of 30 seconds
    // keeps a child that counts nothing from hanging the test here; the checks after the loop then
    // fail instead.
    while (!stored().totals.contains("codex") && waited.elapsed() < 30000)
        QThread::msleep(2);
    for (int i = 0; i < ours; ++i) {
        const auto id = store.begin(BriefWriter::claude, usageNoon + i);
        ASSERT_TRUE(id) << i;
        store.finish(*id, AssistantUsageOutcome::completed, AssistantTokenUsage{.input = 1, .output = 1, .cached = 0}, usageNoon + i);
    }
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(other.exitCode(), 0);
    // A skipped test also exits with 0, so the exit code alone would not prove that the child
    // counted its calls.
    EXPECT_TRUE(other.readAllStandardOutput().contains("[  PASSED  ] 1 test"));

    // Not const, because operator[] adds an empty entry for a missing writer: its count then fails
    // as 0, where at() would throw.
    auto snapshot = stored();
    EXPECT_EQ(snapshot.totals["claude"].calls, ours);
    EXPECT_EQ(snapshot.totals["claude"].reportedCalls, ours);
    EXPECT_EQ(snapshot.totals["codex"].calls, theirs);
    EXPECT_EQ(snapshot.recent.size(), std::size_t(ours + theirs));
    EXPECT_TRUE(std::all_of(snapshot.recent.begin(), snapshot.recent.end(), [](const auto& call) { return call.status == "Completed"; }));
}

// The first start is saved; the second start and the first call's ending exist only in memory.
// With changes still unsaved, the store must not fall back to the file's older state, or the
// second call would vanish and the first would be Running again.
TEST(AssistantUsage, WhileWritesFailTheCountsKeptInMemoryStayInUse)
{
    UsageStoreOverMemory usage;
    const auto first = usage.store->begin(BriefWriter::claude, usageNoon);
    usage.preferences->failure = PrivateFiles::FileError{.kind = PrivateFiles::FileError::Kind::system, .path = "/prefs", .code = ENOSPC};
    const auto second = usage.store->begin(BriefWriter::claude, usageNoon + 1);
    usage.store->finish(*first, AssistantUsageOutcome::completed, std::nullopt, usageNoon + 2);
    auto snapshot = usage.store->snapshot();
    EXPECT_EQ(snapshot.totals.at("claude").calls, 2);
    EXPECT_EQ(snapshot.recent.at(1).status, "Completed");
    EXPECT_EQ(usage.storedSnapshot().totals.at("claude").calls, 1);

    usage.preferences->failure.reset();
    // One successful change is enough to catch up: it saves the full state, so the stored count
    // goes from 1 call to 2.
    usage.store->finish(*second, AssistantUsageOutcome::completed, std::nullopt, usageNoon + 3);
    snapshot = usage.store->snapshot();
    EXPECT_EQ(usage.storedSnapshot(), snapshot);
    EXPECT_EQ(snapshot.totals.at("claude").calls, 2);
}

// With null preferences begin returns no id, so a caller has to check the result before finishing
// a call. snapshot still answers, with an empty state dated by the clock.
TEST(AssistantUsage, AStoreWithoutPreferencesRecordsNothing)
{
    AssistantUsageStore store(nullptr, [] { return usageNoon; }, [] { return usageBerlin(); });
    EXPECT_FALSE(store.begin(BriefWriter::claude, usageNoon));
    EXPECT_EQ(store.snapshot(), AssistantUsageSnapshot::empty(usageNoon));
}

// The usage value shares its document with other keys, so a save may replace only its own: the
// former totals and the settings must come through unchanged.
TEST(AssistantUsage, TheSnapshotIsTheObjectUnderItsKeyInTheApplicationPreferences)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("preferences.json");
    {
        // Written in a block of its own, so the file is flushed and closed before the store reads
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"assistantUsage.v1":{"codex":{"calls":3,"reportedCalls":1,"inputTokens":10,"outputTokens":1,"cachedTokens":0}},)"
                   R"("assistantUsage.v2":"damaged","settings":{"keep":true}})");
    }
    AssistantUsageStore store(std::make_unique<DomainUsagePreferences>(PreferenceDomain(path)), [] { return usageNoon; },
                              [] { return usageBerlin(); });
    const auto id = store.begin(BriefWriter::codex, usageNoon);
    ASSERT_TRUE(id);

    const auto document = PreferenceDomain(path).read();
    ASSERT_TRUE(document);
    const auto stored = json::fromValue<AssistantUsageSnapshot>(document->at("assistantUsage.v2"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, store.snapshot());
    // A current value that does not decode leads back to the former totals: 3 calls from there
    // plus the one begun here make 4.
    EXPECT_EQ(stored->totals.at("codex").calls, 4);
    EXPECT_TRUE(document->contains("assistantUsage.v1"));
    EXPECT_EQ(document->at("settings"), json::Value::parse(R"({"keep":true})"));

    const QStringList kept = PreferenceDomain(path).keptAsidePaths();
    ASSERT_EQ(kept.size(), 1);
    QFile copy(kept.front());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The copy is the JSON text of the value, so the quotes belong to it.
    EXPECT_EQ(copy.readAll(), QByteArray(R"("damaged")"));
}

// The rows run in order against one attempt, so each builds on those before it. The first report
// gives 10 + 100 + 6 = 116 input tokens. A later report replaces it instead of adding to it, so 50
// does not become 166, and a line without usable counts returns nothing and leaves the kept ones
// alone.
TEST(AssistantUsage, AnAttemptKeepsTheLastReportedCounts)
{
    struct Case {
        const char* line;
        std::optional<AssistantTokenUsage> reported;
    };
    const Case cases[] = {
        {R"({"type":"result","usage":{"input_tokens":10,"output_tokens":4,"cache_read_input_tokens":100,"cache_creation_input_tokens":6}})",
         AssistantTokenUsage{.input = 116, .output = 4, .cached = 100}},
        {R"({"type":"assistant","message":{"content":[]}})", std::nullopt},
        {R"({"type":"turn.completed","usage":{"input_tokens":50,"cached_input_tokens":20,"output_tokens":9}})",
         AssistantTokenUsage{.input = 50, .output = 9, .cached = 20}},
        {"not json", std::nullopt},
        {R"({"type":"result","usage":{"input_tokens":-1,"output_tokens":4}})", std::nullopt},
    };
    AssistantUsageAttempt attempt;
    EXPECT_FALSE(attempt.usage());
    // Follows what the attempt should hold after each row, and starts out empty as the attempt
    // does.
    std::optional<AssistantTokenUsage> kept;
    for (const auto& c : cases) {
        EXPECT_EQ(attempt.observe(QByteArrayView(c.line)), c.reported) << c.line;
        if (c.reported)
            kept = c.reported;
        EXPECT_EQ(attempt.usage(), kept) << "after " << c.line;
    }
    EXPECT_EQ(attempt.usage(), (AssistantTokenUsage{.input = 50, .output = 9, .cached = 20})) << "the second report replaced the first";

    // The run's end takes the kept counts, dated by the store's clock.
    UsageStoreOverMemory usage;
    // Starts ten seconds before the store's clock, so an end at noon shows that finishUsage asked
    // the clock and did not reuse the start.
    const auto id = usage.store->begin(BriefWriter::codex, usageNoon - 10);
    usage.store->finishUsage(*id, attempt, AssistantUsageOutcome::completed);
    const auto call = usage.store->snapshot().recent.front();
    EXPECT_EQ(call.usage, attempt.usage());
    EXPECT_EQ(call.ended, usageNoon);
    EXPECT_EQ(usage.store->snapshot().totals.at("codex").inputTokens, 50);
}

} // namespace tarnwick::assistant_usage_tests
