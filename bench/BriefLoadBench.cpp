// One saved-brief load of four meetings of interest whose briefs are 128 KiB
// each (the folder prepared, each brief read on the storage's worker, checked
// against the calendar and its stale marks, the run ledger read) against
// reading and parsing the same four files directly on one thread. The load
// should stay within 2x of the direct read.
//
// goal: BM_SavedBriefLoad within 2x of BM_DirectReadAndParse

#include "TarnwickUnified/Briefs/BriefFeatureHostFake.h"

#include "MeetingBriefs/BriefRules.h"
#include "TestSupport/Coroutines.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace tarnwick {

// Starts a load as the queue's reconcile does.
struct BriefFeatureLoadingProbe {
    // Has to come before the first write or load: `startLoad` copies the storage pointer into the
    // load, and the rig writes its briefs through the same storage.
    static void useStorage(BriefFeature& feature, const QString& root)
    {
        feature.m_storage = std::make_shared<BriefStorage>(root);
    }
    static void startLoad(BriefFeature& feature, std::vector<Event> events)
    {
        const auto host = feature.model();
        // A snapshot of what the load works from, taken before it starts. The load revision is
        // raised first and then copied, so from 4 both the feature and this load hold 5, and no
        // two loads started here share a number.
        BriefFeature::SavedBriefLoad load{.loadRevision = ++feature.m_loadRevision,
            .stateRevision = feature.m_revision,
            .configurationRevision = feature.m_configurationRevision,
            .eligibilityRevision = host->eligibilityRevision(),
            .storage = feature.m_storage,
            .configuration = feature.m_configuration,
            .events = std::move(events),
            .zone = host->timeZone(),
            .now = host->currentDate()};
        // `load` is captured by copy because this function returns while the task may still be
        // running. `feature` is captured by reference and must outlive the task.
        auto task = FeatureTask::start(
            [&feature, load](std::stop_token stop) { return feature.loadSavedBriefs(load, stop); });
        // A load whose every answer was ready ended inside `start` and has
        // already finished its bookkeeping.
        if (!task.finished())
            feature.m_loadTask = std::move(task);
    }
    static bool loading(const BriefFeature& feature) { return feature.m_loadTask.has_value(); }
};

} // namespace tarnwick

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The meetings' times and the briefs' `generatedAt` are offsets from this instant, and the host's
// clock is set to it, so no result depends on the day of the run.
const Instant benchLoadNow{1'800'000'000};
constexpr int benchLoadMeetings = 4;
constexpr qsizetype benchLoadBriefBytes = 128 * 1024;

// Meetings start one to four hours after the bench's now and last 30 minutes, so none overlap. The
// index in the id keeps their briefs apart.
Event benchLoadMeeting(int index)
{
    Event event;
    event.id = QStringLiteral("occ-%1").arg(index);
    event.calendarID = QStringLiteral("cal");
    event.title = QStringLiteral("Planning %1").arg(index);
    event.start = benchLoadNow + 3600.0 * (index + 1);
    event.end = event.start + 1800;
    return event;
}

// A brief whose file comes to just under 128 KiB.
BriefDocument benchLoadBrief(const Event& event)
{
    // The identity, times and content key are all taken from the event, so the brief agrees with
    // the meeting it is later loaded for.
    BriefDocument document{.schema = 1, .eventUID = event.id, .title = event.title, .start = event.start,
        .end = event.end, .meetingType = BriefMeetingType::team_sync, .provider = BriefWriter::codex,
        .status = QStringLiteral("complete"), .generatedAt = benchLoadNow - 600,
        .promptID = QStringLiteral("team_sync.cli.v1"), .contentKey = BriefRules::contentKey(event)};
    QString body = QStringLiteral("## Why this meeting\n");
    // Stops at the first size of 129,024 or more. A line is under 70 characters, so nearly 2,048
    // bytes stay free for the fields written before the body. The text is plain ASCII, so its
    // characters count as bytes.
    for (int line = 0; body.size() < benchLoadBriefBytes - 2048; ++line)
        body += QStringLiteral("- Point %1 of the agenda, with the context it needs. [calendar]\n").arg(line);
    document.body = body;
    return document;
}

// The event loop the storage's answers come back on.
void benchLoadApplication()
{
    // QCoreApplication keeps references to `argc` and `argv`, so they must last as long as it
    // does. An application that already exists is used as it is.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication app(argc, argv);
}

// The feature is declared after the folder and the host, so it is destroyed before them, while its
// files are still in place.
struct BenchLoadRig {
    QTemporaryDir folder;
    std::shared_ptr<BriefFeatureHostFake> host = std::make_shared<BriefFeatureHostFake>();
    std::unique_ptr<BriefFeature> feature;
    std::vector<Event> meetings;
    QStringList paths;
    bool ready = false;

    BenchLoadRig()
    {
        benchLoadApplication();
        host->now = benchLoadNow;
        feature = std::make_unique<BriefFeature>(host);
        BriefFeatureLoadingProbe::useStorage(*feature, folder.filePath(QStringLiteral("Briefs")));
        auto& storage = *feature->storage();
        // Leaving early keeps `ready` false, and both benchmarks then report an error instead of
        // timing an incomplete set of files.
        if (!runTask(storage.prepareWorkspace(false)))
            return;
        for (int index = 0; index < benchLoadMeetings; ++index) {
            const Event meeting = benchLoadMeeting(index);
            if (!runTask(storage.write(benchLoadBrief(meeting), meeting, host->zone, false, std::nullopt, 0, true)))
                return;
            meetings.push_back(meeting);
            // Asked with the same zone and options as the write above, so the direct read opens
            // the very files the load reads.
            paths.push_back(*runTask(storage.briefPath(meeting, host->zone, false, std::nullopt)));
        }
        host->loaded = meetings;
        ready = true;
    }
};

BenchLoadRig& benchLoadRig()
{
    // Built on first use and shared by both benchmarks, so the files are written once, before
    // either timed loop begins.
    static BenchLoadRig rig;
    return rig;
}

void BM_SavedBriefLoad(benchmark::State& state)
{
    auto& rig = benchLoadRig();
    if (!rig.ready) {
        state.SkipWithError("the briefs could not be written");
        return;
    }
    for (auto _ : state) {
        BriefFeatureLoadingProbe::startLoad(*rig.feature, rig.meetings);
        // Checked before waiting, so a load that ended inside `startLoad` does not block.
        // Otherwise the call sleeps until an event arrives, and the storage's answers are handled
        // on this thread.
        while (BriefFeatureLoadingProbe::loading(*rig.feature))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (rig.feature->contentState().documents().size() != std::size_t(benchLoadMeetings)) {
            state.SkipWithError("the load did not show every brief");
            return;
        }
    }
}
BENCHMARK(BM_SavedBriefLoad)->Unit(benchmark::kMicrosecond);

void BM_DirectReadAndParse(benchmark::State& state)
{
    auto& rig = benchLoadRig();
    if (!rig.ready) {
        state.SkipWithError("the briefs could not be written");
        return;
    }
    for (auto _ : state) {
        // Every iteration opens, reads, decodes and parses all four files again; nothing is kept
        // from one to the next.
        for (const QString& path : rig.paths) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                state.SkipWithError("a brief could not be opened");
                return;
            }
            auto document = BriefDocument::parse(QString::fromUtf8(file.readAll()));
            // A failed parse could end early and make the baseline look faster than it is, so it
            // ends the run with an error.
            if (!document) {
                state.SkipWithError("a brief did not parse");
                return;
            }
            benchmark::DoNotOptimize(document);
        }
    }
}
BENCHMARK(BM_DirectReadAndParse)->Unit(benchmark::kMicrosecond);

} // namespace
