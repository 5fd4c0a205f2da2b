// One morning brief refresh with the stand-in agent as Claude answering at
// once (research through the program's tool hook, then the writer and the
// reviewer), against the bare work it cannot avoid: the same three agent
// processes run and read by the native runner, then the ledger's opening of
// a run and one publish mutation on the same store. The goal is within 1.5x.
// Both start each iteration from the ledger as the refresh left it; the run
// also records its instructions in the emptied ledger.
//
// goal: BM_MorningRun within 1.5x of BM_BareAgentRunsAndPublish

#include "AssistantRuntimes/LiveAssistantCallGuard.h"
#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "Morning/MorningGenerationRun.h"
#include "OffscreenApplication.h"
#include "TarnwickUnified/Morning/MorningAgentScripts.h"
#include "TarnwickUnified/Morning/MorningGenerationHostFake.h"
#include "TarnwickUnified/Morning/MorningHostFake.h"
#include "TarnwickCore/MorningBrief/MorningFixtures.h"
#include "TestSupport/Coroutines.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <benchmark/benchmark.h>

#ifndef PELLMOOR_ENTRY_PROGRAM
#error "The benchmark's CMake names the entry program, which answers the tool hook"
#endif

namespace {

using namespace tarnwick;
using namespace tarnwick::testing;

// The native runner, keeping what it was asked to run while `recording`.
class MorningBenchRunner final : public AgentRunning {
public:
    explicit MorningBenchRunner(AgentProcessGroups& groups) : m_native(groups) {}

    QCoro::Task<Result<AgentProcessResult, AgentRunError>> run(AgentInvocation invocation, AgentRecordHandler onRecord,
        std::stop_token stop) override
    {
        if (recording)
            invocations.append(invocation);
        co_return co_await m_native.run(std::move(invocation), std::move(onRecord), stop);
    }

    bool recording = false;
    QList<AgentInvocation> invocations;

private:
    NativeAgentProcessRunner m_native;
};

// A controller whose runs go through the generation run and the stand-in
// Claude, over the in-memory host and its encrypted store.
struct MorningBenchRig {
    FakeAgentFolder agents;
    QTemporaryDir guardFolder;
    AgentProcessGroups groups;
    std::shared_ptr<MorningBenchRunner> runner = std::make_shared<MorningBenchRunner>(groups);
    std::shared_ptr<LiveAssistantCallGuard> guard;
    std::shared_ptr<MorningHostFake> host = std::make_shared<MorningHostFake>();
    std::shared_ptr<GenerationHostFake> generation = std::make_shared<GenerationHostFake>();
    std::unique_ptr<MorningBriefFeature> feature;

    MorningBenchRig()
    {
        auto made = LiveAssistantCallGuard::make({QStringLiteral("bench")},
            {.clock = nullptr, .path = guardFolder.filePath(QStringLiteral("assistant-call-guard.json"))});
        if (!made || !(*made)->updateLimits(AssistantCallLimits{1000, 5000, 10000}))
            return;
        guard = std::shared_ptr<LiveAssistantCallGuard>(std::move(*made));
        agents.setScript(QStringLiteral("claude"), morningAgentScript(0));
        const QString binFolder = QFileInfo(QStringLiteral(PELLMOOR_ENTRY_PROGRAM)).absolutePath();
        const QString managed = guardFolder.filePath(QStringLiteral("no-managed-settings"));
        generation->cli = BriefCLI{.writer = BriefWriter::claude,
            .path = agents.program(QStringLiteral("claude")),
            .directory = QUrl::fromLocalFile(agents.path()),
            .runner = runner,
            .research = true,
            .researchArgumentProvider = [managed, binFolder] { return BriefCLI::researchArguments(managed, binFolder); },
            .callGuard = guard,
            .baseEnvironment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}, {QStringLiteral("HOME"), agents.path()}}};
        // No morning permit: the guard admits each call under its limits.
        generation->reservation = std::optional<QUuid>();
        generation->events = {designReview()};
        generation->plans[QStringLiteral("occ-design")] = MeetingPreparationPlan{};
        feature = std::make_unique<MorningBriefFeature>(host, std::nullopt, std::make_shared<MorningGenerationRun>(generation),
            MorningHistoryDialogs{});
    }

    bool valid() const { return guard && agents.isValid(); }

    // One refresh to its end; whether it published.
    bool refresh()
    {
        // Waits in an event loop, as the program does, not by polling it.
        QEventLoop loop;
        QObject::connect(feature.get(), &MorningBriefFeature::busyChanged, &loop, [&] {
            if (!feature->busy())
                loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        feature->refresh(std::nullopt, 0);
        if (feature->busy())
            loop.exec();
        return !feature->busy() && feature->message().isEmpty();
    }
};

void BM_MorningRun(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    MorningBenchRig rig;
    if (!rig.valid()) {
        state.SkipWithError("no agent or guard");
        return;
    }
    for (auto _ : state) {
        // Each run starts from an empty ledger: the stand-in writes the same
        // claims every time, which a later brief may not rewrite.
        state.PauseTiming();
        if (!runTask(rig.host->store.inner().clear(rig.host->binding()))) {
            state.SkipWithError("the ledger could not be cleared");
            return;
        }
        state.ResumeTiming();
        if (!rig.refresh()) {
            state.SkipWithError(("the refresh published nothing: " + rig.feature->failureDetails().value_or(QString())).toStdString().c_str());
            return;
        }
    }
}
BENCHMARK(BM_MorningRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareAgentRunsAndPublish(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    MorningBenchRig rig;
    // One run shows what a refresh asks of the agent and what it publishes.
    rig.runner->recording = true;
    if (!rig.valid() || !rig.refresh() || rig.runner->invocations.size() != 3) {
        state.SkipWithError("the recording run failed");
        return;
    }
    rig.runner->recording = false;
    const auto ledger = runTask(rig.host->store.inner().morningLedger(rig.host->binding(), {}));
    if (!ledger || !ledger->latest) {
        state.SkipWithError("no publication recorded");
        return;
    }
    const auto published = runTask(rig.host->store.inner().morningPublication(*ledger->latest, rig.host->binding(), {}));
    if (!published || !*published) {
        state.SkipWithError("no publication recorded");
        return;
    }
    const MorningPublication publication = **published;
    NativeAgentProcessRunner bare(rig.groups);
    const AgentRecordHandler ignore = [](QByteArray) -> QCoro::Task<std::optional<AgentRunError>> { co_return std::nullopt; };
    for (auto _ : state) {
        for (const AgentInvocation& invocation : rig.runner->invocations) {
            const auto ran = runTask(bare.run(invocation, ignore, {}));
            if (!ran || ran->exitCode != 0) {
                state.SkipWithError("a bare agent run failed");
                return;
            }
        }
        MorningCandidate candidate = publication.candidate;
        candidate.run.run_id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        candidate.run.generation_token = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        auto made = MorningPublication::make(candidate, acceptedReview(candidate), BriefWriter::claude, rig.host->now());
        auto begun = runTask(rig.host->store.inner().applyMorning(MorningMutation{MorningMutation::Begin{candidate.run}},
            rig.host->binding(), {}));
        if (!made || !begun) {
            state.SkipWithError("the run could not be opened");
            return;
        }
        auto stored = runTask(rig.host->store.inner().applyMorning(
            MorningMutation{MorningMutation::Publish{*made, {QStringLiteral("occ-design")}, rig.host->now()}}, rig.host->binding(), {}));
        if (!stored) {
            state.SkipWithError("the publish mutation failed");
            return;
        }
    }
}
BENCHMARK(BM_BareAgentRunsAndPublish)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
