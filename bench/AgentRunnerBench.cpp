// The agent runner's stream against the plainest way to read one: a `cat`
// child of a 32 MiB file of 4 KiB JSON records, read by the runner with the
// handler counting the records, beside the same child read by a blocking
// 64 KiB read loop into the same framer. The runner reads 8 KiB a turn and
// gives the event loop its turn between reads; the goal is within 1.5x.
// BM_SilentAgentCpu gives the runner's own CPU time over a child that stays
// silent for 10 s: it sleeps, it does not poll.
//
// goal: BM_RunnerStream within 1.5x of BM_BlockingReadLoop

#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "OffscreenApplication.h"
#include "PreparationContract/JSONLFramer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

using namespace tarnwick;

constexpr std::int64_t streamBytes = 33554432;
constexpr std::int64_t recordBytes = 4096;
constexpr std::int64_t recordCount = streamBytes / recordBytes;

// Written once per benchmark program.
const QString& streamFile()
{
    static const QString path = [] {
        const QString file = QDir::temp().filePath(QStringLiteral("pellmoor-agent-runner-bench.jsonl"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (std::int64_t n = 0; n < recordCount; ++n) {
                QByteArray record = R"({"type":"assistant","n":)" + QByteArray::number(n) + R"(,"text":")";
                record += QByteArray(recordBytes - record.size() - 3, 'x') + "\"}\n";
                out.write(record);
            }
        }
        return file;
    }();
    return path;
}

AgentInvocation catInvocation()
{
    return AgentInvocation{
        .executable = QUrl::fromLocalFile(QStringLiteral("/bin/cat")),
        .arguments = {streamFile()},
        .directory = QUrl::fromLocalFile(QDir::tempPath()),
        .environment = {},
        .input = {},
    };
}

void BM_RunnerStream(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    streamFile();
    AgentProcessGroups groups;
    NativeAgentProcessRunner runner(groups);
    for (auto _ : state) {
        std::int64_t records = 0;
        std::optional<Result<AgentProcessResult, AgentRunError>> outcome;
        const auto whole = [&]() -> QCoro::Task<> {
            outcome.emplace(co_await runner.run(catInvocation(),
                [&records](QByteArray) -> QCoro::Task<std::optional<AgentRunError>> {
                    ++records;
                    co_return std::nullopt;
                }, {}));
        };
        QCoro::waitFor(whole());
        if (!outcome || !*outcome || records != recordCount) {
            state.SkipWithError("the runner did not read the whole stream");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * streamBytes);
}
BENCHMARK(BM_RunnerStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlockingReadLoop(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(streamFile());
    for (auto _ : state) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        char cat[] = "/bin/cat";
        char* argv[] = {cat, const_cast<char*>(path.constData()), nullptr};
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, cat, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        JSONLFramer framer;
        std::int64_t records = 0;
        std::string buffer(65536, '\0');
        for (;;) {
            const ssize_t count = ::read(output[0], buffer.data(), buffer.size());
            if (count <= 0)
                break;
            const auto released = framer.feed(std::string_view(buffer.data(), size_t(count)));
            if (released)
                records += std::int64_t(released->size());
        }
        if (const auto last = framer.feed({}, true))
            records += std::int64_t(last->size());
        ::close(output[0]);
        if (spawned == 0)
            ::waitpid(pid, nullptr, 0);
        if (records != recordCount) {
            state.SkipWithError("the loop did not read the whole stream");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * streamBytes);
}
BENCHMARK(BM_BlockingReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// This process's CPU time (the child's is not counted) over one run of a
// child that sleeps 10 s without a byte of output.
void BM_SilentAgentCpu(benchmark::State& state)
{
    bench::ensureOffscreenApplication<QCoreApplication>();
    AgentProcessGroups groups;
    NativeAgentProcessRunner runner(groups);
    for (auto _ : state) {
        AgentInvocation silent{
            .executable = QUrl::fromLocalFile(QStringLiteral("/bin/sleep")),
            .arguments = {QStringLiteral("10")},
            .directory = QUrl::fromLocalFile(QDir::tempPath()),
            .environment = {},
            .input = {},
            .deadline = 20,
            .startupDeadline = 20,
        };
        const double before = cpuSeconds();
        std::optional<Result<AgentProcessResult, AgentRunError>> outcome;
        const auto whole = [&]() -> QCoro::Task<> {
            outcome.emplace(co_await runner.run(silent,
                [](QByteArray) -> QCoro::Task<std::optional<AgentRunError>> { co_return std::nullopt; }, {}));
        };
        QCoro::waitFor(whole());
        state.counters["cpu_ms"] = (cpuSeconds() - before) * 1000;
        if (!outcome || !*outcome) {
            state.SkipWithError("the silent run failed");
            return;
        }
    }
}
BENCHMARK(BM_SilentAgentCpu)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
