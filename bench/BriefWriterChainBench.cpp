// A manual refresh through the writer chain against the bare brief run it
// makes. The stand-in agent, installed as "claude", replays a 1 MiB stream
// (256 records of 4 KiB, then a valid brief as its result).
// BM_BareBriefRun runs it through the command-line writer alone;
// BM_ManualRefresh runs the whole preparation of one meeting around the same
// writer: history, context, the writer's readiness answered from its cache,
// the prompt, validation, the save and the ledger. The goal is within 1.3x.
//
// goal: BM_ManualRefresh within 1.3x of BM_BareBriefRun

#include "AssistantRuntimes/AssistantUsageStore.h"
#include "AssistantRuntimes/BriefCLIProvider.h"
#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "Briefs/BriefFeatureWriters_p.h"
#include "OffscreenApplication.h"
#include "TarnwickUnified/Briefs/BriefFeatureHostFake.h"
#include "TestSupport/Coroutines.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#ifndef PELLMOOR_FAKE_AGENT
#error "The benchmark's CMake names the stand-in agent program"
#endif

namespace {

using namespace tarnwick;

constexpr std::int64_t chainRecordBytes = 4096;
constexpr std::int64_t chainRecordCount = 256;
const Instant chainNow{1'800'000'000};

Event chainMeeting()
{
    Event event;
    event.id = QStringLiteral("occ-chain");
    event.calendarID = QStringLiteral("work");
    event.title = QStringLiteral("Budget review");
    event.start = chainNow + 3600;
    event.end = chainNow + 7200;
    return event;
}

// The stand-in agent as "claude", replaying the stream on every run.
class ChainBenchAgent {
public:
    ChainBenchAgent()
    {
        const QString program = m_root.filePath(QStringLiteral("claude"));
        QFile::copy(QStringLiteral(PELLMOOR_FAKE_AGENT), program);
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QFile stream(m_root.filePath(QStringLiteral("stream.jsonl")));
        if (stream.open(QIODevice::WriteOnly)) {
            stream.write(R"({"type":"system","subtype":"init","session_id":"bench","tools":[]})" "\n");
            for (std::int64_t n = 0; n < chainRecordCount; ++n) {
                QByteArray record = R"({"type":"assistant","message":{"content":[{"type":"text","text":")";
                const QByteArray tail = R"("}]},"n":)" + QByteArray::number(n) + "}\n";
                record += QByteArray(chainRecordBytes - record.size() - tail.size(), 'x') + tail;
                stream.write(record);
            }
            const QString brief = syntheticWriterAnswer(chainMeeting(), Participation::unknown, false);
            QJsonObject result{{"type", "result"}, {"subtype", "success"}, {"is_error", false}, {"result", brief}};
            stream.write(QJsonDocument(result).toJson(QJsonDocument::Compact) + "\n");
        }
        QFile script(program + QStringLiteral(".script"));
        if (script.open(QIODevice::WriteOnly))
            script.write("read\nfile " + QFile::encodeName(stream.fileName()) + "\n");
    }

    bool valid() const { return m_root.isValid() && QFile::exists(program()); }
    QString folder() const { return m_root.path(); }
    QString program() const { return m_root.filePath(QStringLiteral("claude")); }

private:
    QTemporaryDir m_root;
};

// The writer both benchmarks run, over one guard, runner and usage store.
struct ChainBenchWriter {
    ChainBenchAgent agent;
    QTemporaryDir ledger;
    AgentProcessGroups groups;
    std::shared_ptr<LiveAssistantCallGuard> guard;
    std::shared_ptr<AssistantUsageStore> usage
        = std::make_shared<AssistantUsageStore>(std::make_unique<MemoryUsagePreferences>());

    ChainBenchWriter()
    {
        auto made = LiveAssistantCallGuard::make({QStringLiteral("bench")},
            {.clock = nullptr, .path = ledger.filePath(QStringLiteral("assistant-call-guard.json"))});
        if (made && (*made)->updateLimits(AssistantCallLimits{1000, 5000, 10000}))
            guard = std::shared_ptr<LiveAssistantCallGuard>(std::move(*made));
    }
    bool valid() const { return agent.valid() && guard; }
    BriefCLI writer()
    {
        return BriefCLI{.writer = BriefWriter::claude,
            .path = agent.program(),
            .directory = QUrl::fromLocalFile(agent.folder()),
            .runner = std::make_shared<NativeAgentProcessRunner>(groups),
            .research = false,
            .callGuard = guard,
            .usageStore = usage,
            .baseEnvironment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                {QStringLiteral("HOME"), agent.folder()}}};
    }
};

void BM_BareBriefRun(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    ChainBenchWriter writer;
    if (!writer.valid()) {
        state.SkipWithError("no agent or guard");
        return;
    }
    BriefJob job{.event = chainMeeting(), .prompt = QStringLiteral("Prepare."), .instructions = QStringLiteral("Rules."),
        .timeout = 120};
    for (auto _ : state) {
        BriefCLIProvider provider(writer.writer());
        const auto answer = tarnwick::testing::runTask(provider.generateRun(job, {}));
        if (!answer) {
            state.SkipWithError("the run failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * chainRecordBytes * chainRecordCount);
}
BENCHMARK(BM_BareBriefRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ManualRefresh(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    ChainBenchWriter writer;
    QTemporaryDir home;
    // The briefs folder and the logs go to a home of the benchmark's own.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + "/state").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    if (!writer.valid() || !home.isValid()) {
        state.SkipWithError("no agent or guard");
        return;
    }
    tarnwick::testing::BriefFeatureRig rig;
    const Event meeting = chainMeeting();
    rig.host->now = chainNow;
    rig.host->loaded = {meeting};
    rig.host->permitAnswer = std::optional<QUuid>(); // the guard admits the run itself
    BriefFeature::Injections injections;
    injections.generationProvider = [&writer](BriefWriter) -> std::unique_ptr<BriefProvider> {
        return std::make_unique<BriefCLIProvider>(writer.writer());
    };
    BriefFeature& feature = rig.make(std::move(injections));
    BriefConfiguration configuration = feature.configuration();
    configuration.order = {BriefWriter::claude};
    configuration.disabled.clear();
    configuration.allowCLI = true;
    feature.setConfiguration(configuration);
    for (auto _ : state) {
        // Ready and checked now: the check answers from the cache.
        feature.setReadiness(
            {{BriefWriter::claude, BriefReadiness{.ready = true, .reason = QStringLiteral("Ready"), .checked = chainNow}}});
        feature.setRunning(meeting.id);
        tarnwick::testing::runTask(feature.runPreparation(
            PreparationRequest{.event = meeting, .reason = PreparationRequest::manualReason}, feature.revision(), {}));
        const auto& documents = feature.contentState().documents();
        const auto found = documents.find(meeting.id);
        if (found == documents.end() || found->second.provider != BriefWriter::claude) {
            state.SkipWithError(("the refresh saved no Claude brief: " + feature.message()).toStdString().c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * chainRecordBytes * chainRecordCount);
}
BENCHMARK(BM_ManualRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
