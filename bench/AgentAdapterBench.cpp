// A whole agent preparation against the bare runner. The stand-in agent
// replays a 4 MiB Claude preparation stream (1,024 records of 4 KiB, then
// the answer). BM_AdapterRun runs it through the live call guard, the
// adapter with its run folder, usage counting and the stream collector;
// BM_RunnerParseOnce lets the runner deliver the same stream to a handler
// that parses each record once. The goal is within 1.5x.
//
// goal: BM_AdapterRun within 1.5x of BM_RunnerParseOnce

#include "AssistantRuntimes/AgentAdapter.h"
#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "OffscreenApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>
#include <string_view>

#ifndef PELLMOOR_FAKE_AGENT
#error "The benchmark's CMake names the stand-in agent program"
#endif

namespace {

using namespace tarnwick;

// Length of one whole record, its newline included. With 1,024 records this gives 4,194,304 bytes,
// the 4 MiB a run is credited with; the opening and result lines are left out of that figure.
constexpr std::int64_t recordBytes = 4096;
constexpr std::int64_t recordCount = 1024;

// Runs a task to its end on a nested event loop.
template <class T>
T adapterBenchWait(QCoro::Task<T> task)
{
    // Lets a result type without a default constructor be carried out of the coroutine.
    std::optional<T> result;
    // A coroutine lambda keeps its captures in the lambda object, not in its own frame. It
    // therefore needs a name and must stay alive until waitFor returns, as must the task and the
    // result it refers to.
    const auto whole = [&]() -> QCoro::Task<> { result.emplace(co_await std::move(task)); };
    QCoro::waitFor(whole());
    return std::move(*result);
}

// The stand-in agent as "claude", replaying the stream on every run.
class AdapterBenchAgent {
public:
    // Puts the program copy, the stream and the script into one temporary folder. Nothing is
    // reported from here: callers ask valid(), which looks at the folder and the program copy.
    AdapterBenchAgent()
    {
        const QString program = m_root.filePath(QStringLiteral("claude"));
        QFile::copy(QStringLiteral(PELLMOOR_FAKE_AGENT), program);
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QFile stream(m_root.filePath(QStringLiteral("stream.jsonl")));
        if (stream.open(QIODevice::WriteOnly)) {
            stream.write(R"({"type":"system","subtype":"init","session_id":"bench"})" "\n");
            for (std::int64_t n = 0; n < recordCount; ++n) {
                QByteArray record = R"({"type":"assistant","message":{"content":[{"type":"text","text":")";
                // The tail is built first because the digits of n change its length, and the
                // padding takes up the difference. For n = 7 the head is 65 bytes and the tail 12,
                // so 4,019 x's fill the record to 4,096; for n = 1000 the tail is 15 and the
                // padding 4,016.
                const QByteArray tail = R"("}]},"n":)" + QByteArray::number(n) + "}\n";
                record += QByteArray(recordBytes - record.size() - tail.size(), 'x') + tail;
                stream.write(record);
            }
            stream.write(R"({"type":"result","subtype":"success","is_error":false,"structured_output":{"answer":"bench"},)"
                         R"("usage":{"input_tokens":1000,"output_tokens":200}})" "\n");
        }
        // The script lies beside the program under the program's name with .script added, and
        // names the stream by its full path.
        QFile script(program + QStringLiteral(".script"));
        if (script.open(QIODevice::WriteOnly))
            script.write("read\nfile " + QFile::encodeName(stream.fileName()) + "\n");
    }

    bool valid() const { return m_root.isValid() && QFile::exists(m_root.filePath(QStringLiteral("claude"))); }
    QString folder() const { return m_root.path(); }
    QString program() const { return m_root.filePath(QStringLiteral("claude")); }

private:
    // Deletes the folder with everything in it on destruction, so the object has to outlive every
    // run of the program.
    QTemporaryDir m_root;
};

ContextProfile adapterBenchProfile(const AdapterBenchAgent& agent)
{
    ContextProfile profile;
    profile.provider = PrepAssistant::claude;
    profile.executable = agent.program();
    profile.workDirectory = agent.folder();
    profile.accountBinding = QStringLiteral("user@example.com");
    profile.authMode = QStringLiteral("claude-subscription");
    profile.trustAcknowledgedAt = Instant{789000000};
    profile.configurationScopesReviewed = true;
    profile.sources = {SourcePolicy{
        .sourceID = QStringLiteral("notes-source"),
        .serverID = QStringLiteral("notes"),
        .exactTools = {QStringLiteral("search")},
        .schemaFingerprint = QStringLiteral("sha256:abc"),
        .reviewedReadSemantics = true,
        .upstreamReadOnly = true,
        .required = true,
        .approvedHosts = {QStringLiteral("notes.example.com")},
    }};
    // Names the same server and tool as the source policy above; change them together.
    profile.reviewInventory = {{QStringLiteral("notes"), {QStringLiteral("search")}}};
    return profile;
}

PrepRequest adapterBenchRequest()
{
    PrepRequest request;
    request.request_id = QStringLiteral("bench");
    request.meeting.occurrence_id = QStringLiteral("event-1");
    request.meeting.title = QStringLiteral("Roadmap review");
    // Has to match the sourceID in adapterBenchProfile.
    request.allowed_source_ids = {QStringLiteral("notes-source")};
    return request;
}

void BM_AdapterRun(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    const AdapterBenchAgent agent;
    QTemporaryDir ledger;
    // The guard's file goes into a temporary folder of its own, apart from the agent's folder.
    auto guard = LiveAssistantCallGuard::make({QStringLiteral("bench")},
                                              {.clock = nullptr, .path = ledger.filePath(QStringLiteral("assistant-call-guard.json"))});
    // The order matters: the guard is dereferenced only once it is known to exist. One guard
    // serves all iterations, so its limits are set once, before timing starts.
    if (!agent.valid() || !guard || !(*guard)->updateLimits(AssistantCallLimits{1000, 5000, 10000})) {
        state.SkipWithError("no agent or guard");
        return;
    }
    AssistantUsageStore usage(std::make_unique<MemoryUsagePreferences>());
    // Each object here is built from the ones before it, and destruction in reverse order takes
    // the adapter down first.
    AgentProcessGroups groups;
    NativeAgentProcessRunner runner(groups);
    const AgentAdapter adapter(PrepAssistant::claude, runner, true, **guard, usage);
    const ContextProfile profile = adapterBenchProfile(agent);
    for (auto _ : state) {
        auto outcome = adapterBenchWait(adapter.prepare(adapterBenchRequest(), profile, {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
                                                      [](QString) -> QCoro::Task<void> { co_return; }));
        if (!outcome) {
            state.SkipWithError("the preparation failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * recordBytes * recordCount);
}
// Much of a run is spent in the child process or waiting for it, which this process's CPU time
// would miss, so wall time is measured.
BENCHMARK(BM_AdapterRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunnerParseOnce(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    const AdapterBenchAgent agent;
    if (!agent.valid()) {
        state.SkipWithError("no agent");
        return;
    }
    AgentProcessGroups groups;
    NativeAgentProcessRunner runner(groups);
    for (auto _ : state) {
        // Starts again at zero for each run, since the check below expects the count of a single
        // stream.
        std::int64_t parsed = 0;
        // Built anew on every pass because run() takes it by move.
        AgentInvocation invocation{
            .executable = QUrl::fromLocalFile(agent.program()),
            .arguments = {},
            .directory = QUrl::fromLocalFile(agent.folder()),
            .environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
            .input = {},
        };
        auto outcome = adapterBenchWait(runner.run(
            std::move(invocation),
            [&parsed](QByteArray record) -> QCoro::Task<std::optional<AgentRunError>> {
                // Only records that parse are counted, so a damaged or cut record fails the check
                // after the run just as a lost one does.
                if (json::parse(std::string_view(record.constData(), std::size_t(record.size()))))
                    ++parsed;
                // An empty optional means the handler has no error to report.
                co_return std::nullopt;
            },
            {}));
        // The two extra records are the opening line and the result line, so a full run parses
        // 1,026.
        if (!outcome || parsed != recordCount + 2) {
            state.SkipWithError("the runner did not deliver the whole stream");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * recordBytes * recordCount);
}
BENCHMARK(BM_RunnerParseOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
