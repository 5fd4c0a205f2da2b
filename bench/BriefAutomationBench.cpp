// One automation pass over a week of 500 meetings against the schedule's own
// answer on the same meetings. The clock stands at 08:30 on a Monday, after
// the morning time: the pass queues the next three meetings and the rest of
// the day's, 53 requests. BM_AutomationPass times the whole pass (the checks,
// the schedule, each request's admission and the queue's order); the morning
// brief is held busy, so the queue's head never starts a preparation.
// BM_ScheduleDue times `BriefSchedule::due` alone. Each repetition starts
// from an empty queue and a schedule that has fired nothing; resetting them
// is not timed. The goal is within 2x.
//
// goal: BM_AutomationPass within 2x of BM_ScheduleDue

#include "TarnwickUnified/Briefs/BriefFeatureHostFake.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

namespace tarnwick {

// Forgets what the last pass queued and what its schedule fired.
struct BriefFeatureAutomationProbe {
    static void forgetPass(BriefFeature& feature)
    {
        feature.resetRunState();
        feature.m_schedule = BriefSchedule{};
    }
};

} // namespace tarnwick

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Monday 18 January 2027, 08:30 UTC.
const Instant automationBenchNow{1'800'261'000};
constexpr int automationBenchMeetings = 500;
constexpr int automationBenchPerDay = 72;
// 09:00, 09:07, … 17:17 on each day of the week; today's from 11:37 on are
// more than three hours away.
constexpr std::size_t automationBenchExpectedDue = 53;

Event automationBenchMeeting(int index)
{
    const Instant dayStart = automationBenchNow - 8.5 * 3600 + 86400.0 * (index / automationBenchPerDay);
    Event event;
    event.id = QStringLiteral("occ-%1").arg(index);
    event.calendarID = QStringLiteral("work");
    event.title = QStringLiteral("Planning %1").arg(index);
    event.start = dayStart + 9 * 3600 + 420.0 * (index % automationBenchPerDay);
    event.end = event.start + 1800;
    event.detail = QStringLiteral("Agenda in the shared notes.");
    event.attendees = QList<Attendee>{
        Attendee{.id = QStringLiteral("a"), .name = QStringLiteral("Ana Silva"), .email = QStringLiteral("ana@example.com"),
            .isCurrentUser = true},
        Attendee{.id = QStringLiteral("b"), .name = QStringLiteral("Bo Lind"), .email = QStringLiteral("bo@example.com")},
        Attendee{.id = QStringLiteral("c"), .name = QStringLiteral("Cy Moreau"), .email = QStringLiteral("cy@example.com")},
    };
    return event;
}

void automationBenchApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication app(argc, argv);
}

// A feature over the tests' host in a temporary home, automatic preparation
// and briefs on, the week's meetings loaded and the morning brief busy.
struct AutomationBenchRig {
    QTemporaryDir home;
    BriefFeatureRig rig;
    bool ready = false;

    AutomationBenchRig()
    {
        automationBenchApplication();
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        rig.host->now = automationBenchNow;
        for (int index = 0; index < automationBenchMeetings; ++index)
            rig.host->loaded.push_back(automationBenchMeeting(index));
        rig.host->morning.isBusy = true;
        BriefFeature& feature = rig.make();
        BriefConfiguration configuration = feature.configuration();
        configuration.automatic = true;
        configuration.enabled = true;
        feature.setConfiguration(configuration);
        rig.settle();
        ready = home.isValid() && feature.canPrepareAutomatically();
    }
    BriefFeature& feature() { return *rig.feature; }
    BriefFeatureHostFake& host() { return *rig.host; }
};

AutomationBenchRig& automationBenchRig()
{
    static AutomationBenchRig rig;
    return rig;
}

using AutomationBenchClock = std::chrono::steady_clock;

double automationBenchSeconds(AutomationBenchClock::time_point from)
{
    return std::chrono::duration<double>(AutomationBenchClock::now() - from).count();
}

void BM_AutomationPass(benchmark::State& state)
{
    auto& rig = automationBenchRig();
    if (!rig.ready) {
        state.SkipWithError("automatic preparation may not run");
        return;
    }
    for (auto _ : state) {
        BriefFeatureAutomationProbe::forgetPass(rig.feature());
        const auto from = AutomationBenchClock::now();
        rig.feature().runAutomation();
        state.SetIterationTime(automationBenchSeconds(from));
        if (rig.feature().queue().size() != automationBenchExpectedDue || rig.feature().running()) {
            state.SkipWithError("the pass did not queue exactly the due meetings");
            return;
        }
    }
    BriefFeatureAutomationProbe::forgetPass(rig.feature());
}
BENCHMARK(BM_AutomationPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ScheduleDue(benchmark::State& state)
{
    auto& rig = automationBenchRig();
    if (!rig.ready) {
        state.SkipWithError("automatic preparation may not run");
        return;
    }
    const BriefConfiguration configuration = rig.feature().configuration();
    const std::map<QString, BriefDocument> noBriefs;
    for (auto _ : state) {
        BriefSchedule schedule;
        const auto from = AutomationBenchClock::now();
        const auto due = schedule.due(rig.host().eligibleEvents(), noBriefs, rig.host().currentDate(),
            rig.host().timeZone(), configuration, rig.host().lowBattery());
        state.SetIterationTime(automationBenchSeconds(from));
        if (due.size() != automationBenchExpectedDue) {
            state.SkipWithError("the schedule did not find the due meetings");
            return;
        }
    }
}
BENCHMARK(BM_ScheduleDue)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
