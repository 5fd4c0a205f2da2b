// One append to a full diagnostic log (both files near their 256 KiB limit,
// so every append drops the oldest record) against reading both files and
// writing them back with the private-file helpers alone, in the same run.
// The append should stay within 3x of the bare rewrite. Two appends are
// measured: through a log that has written the files before (the program's
// own log, which remembers the lines it wrote) and through a new log each
// time (a headless command, which decodes every line once). Wall time: the
// log works on a thread of its own and each write waits for the disk.
//
// goal: BM_AppendToAFullLog within 3x of BM_ReadAndRewriteBothFilesWithPrivateFiles
// goal: BM_AppendToAFullLogThroughANewLog within 3x of BM_ReadAndRewriteBothFilesWithPrivateFiles

#include "Briefs/BriefDiagnosticLog.h"
#include "Platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>

using namespace tarnwick;

namespace {

const Instant benchNow = Instant::fromUnixSeconds(1772616600);

BriefDiagnosticRecord benchRecord(int index)
{
    return BriefDiagnosticRecord{
        .id = QUuid::createUuid(),
        .time = Instant{benchNow.secondsSinceReferenceDate - 86400 + index},
        .build = "412",
        .version = "1.2.3",
        .provider = index % 2 ? BriefWriter::claude : BriefWriter::codex,
        .phase = "retrieval",
        .outcome = "failure",
        .code = "READ_DENIED",
        .stage = "retrieval",
        .counts = {{"calls", index % 100}, {"denied", 2}, {"durationMs", 10000 + index}},
    };
}

// Both files filled to the limit with the lines the log writes.
struct FullLog {
    QTemporaryDir folder;
    QString root = folder.filePath(QStringLiteral("logs"));
    int records = 0;

    FullLog()
    {
        QByteArray newer;
        QByteArray older;
        for (int index = 100000;; --index) {
            const QByteArray line = benchRecord(index).line();
            if (newer.size() + line.size() <= BriefDiagnosticLog::defaultByteLimit)
                newer.prepend(line);
            else if (older.size() + line.size() <= BriefDiagnosticLog::defaultByteLimit)
                older.prepend(line);
            else
                break;
            ++records;
        }
        if (!PrivateFiles::writeAtomically(QDir(root).filePath(QStringLiteral("meeting-prep.1.jsonl")), older)
            || !PrivateFiles::writeAtomically(QDir(root).filePath(QStringLiteral("meeting-prep.jsonl")), newer))
            std::abort();
    }
};

// The application object the awaited tasks need.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication application(argc, argv);
}

template <class T>
std::optional<T> finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    QCoro::waitFor([](QCoro::Task<T> task, std::optional<T>* out) -> QCoro::Task<> {
        out->emplace(co_await std::move(task));
    }(std::move(task), &result));
    return result;
}

void BM_AppendToAFullLog(benchmark::State& state)
{
    ensureApplication();
    FullLog full;
    BriefDiagnosticLog log(full.root);
    int index = 100001;
    for (auto _ : state) {
        const auto appended = finish(log.append(benchRecord(index++)));
        if (!appended || !*appended) {
            state.SkipWithError("the append failed");
            return;
        }
    }
    state.counters["records"] = full.records;
}
BENCHMARK(BM_AppendToAFullLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AppendToAFullLogThroughANewLog(benchmark::State& state)
{
    ensureApplication();
    FullLog full;
    int index = 100001;
    for (auto _ : state) {
        BriefDiagnosticLog log(full.root);
        const auto appended = finish(log.append(benchRecord(index++)));
        if (!appended || !*appended) {
            state.SkipWithError("the append failed");
            return;
        }
    }
}
BENCHMARK(BM_AppendToAFullLogThroughANewLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAndRewriteBothFilesWithPrivateFiles(benchmark::State& state)
{
    FullLog full;
    const QString older = QDir(full.root).filePath(QStringLiteral("meeting-prep.1.jsonl"));
    const QString newer = QDir(full.root).filePath(QStringLiteral("meeting-prep.jsonl"));
    for (auto _ : state) {
        auto lock = PrivateFiles::FolderLock::acquire(full.root);
        auto olderData = PrivateFiles::read(older, BriefDiagnosticLog::defaultByteLimit);
        auto newerData = PrivateFiles::read(newer, BriefDiagnosticLog::defaultByteLimit);
        if (!lock || !olderData || !*olderData || !newerData || !*newerData
            || !PrivateFiles::writeAtomically(older, **olderData, *lock)
            || !PrivateFiles::writeAtomically(newer, **newerData, *lock)) {
            state.SkipWithError("the rewrite failed");
            return;
        }
    }
}
BENCHMARK(BM_ReadAndRewriteBothFilesWithPrivateFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
