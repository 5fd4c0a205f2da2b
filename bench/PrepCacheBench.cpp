// A 128 KiB validated brief through the sealed prep cache against the same
// plaintext as a private file, each pair timed in the same iteration so that
// the "ratio" counter compares like with like:
// - BM_StoreSealedVsPlain: `EncryptedPrepCache::store` (JSON encode, worker
//   hop, seal, atomic write, purge listing) against
//   `PrivateFiles::writeAtomically` of the encoded JSON. Goal: within 1.5x.
// - BM_OpenSealedVsPlain: `payload` (worker hop, folder check, read, open)
//   against `PrivateFiles::read` of the plaintext file. Its "readAndOpen_us"
//   counter is the part no sealed read leaves out: the sealed file read the
//   same way and opened with the same key. That alone is four times the
//   plain read (about 34 us against 8: opening 130 KB with AES-256-GCM costs
//   more than reading it from the page cache), so the plain read is no floor
//   for a sealed one: the goal is within 1.2x of the read and the open.
// Where the time goes, against the same plain write or read:
// - BM_WriteSealedVsPlain: `write` of the already encoded JSON, the store
//   without its encode.
// - BM_FolderPayloadVsPlain: `SealedPrepFolder::payload` on this thread,
//   the open without the worker hop.
// - BM_BriefSealedVsPlain: `brief`, which decodes too, against the plain
//   read and the same decode.
// - BM_EncodeBrief and BM_WorkerHop: the JSON encode the store uses, and one
//   empty round trip to the worker, alone.
// The worker and the cache live across iterations as they do in the program.
//
// goal: BM_StoreSealedVsPlain within 1.5x of BM_StoreSealedVsPlain[plain_us]
// goal: BM_OpenSealedVsPlain within 1.2x of BM_OpenSealedVsPlain[readAndOpen_us]

#include "Briefs/EncryptedPrepCache.h"
#include "Briefs/MemoryPrepKeyStore.h"
#include "Platform/SealedBox.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <type_traits>

using namespace tarnwick;

namespace {

const QString prepBenchKey = QString(64, u'7');
const Instant prepBenchNow = Instant::fromUnixSeconds(1'800'000'000);

void prepBenchApplication()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication app(argc, argv);
}

template <class T>
QCoro::Task<> prepBenchStore(QCoro::Task<T> task, std::optional<T>* out)
{
    out->emplace(co_await std::move(task));
}

template <class T>
T prepBenchWait(QCoro::Task<T> task)
{
    std::optional<T> result;
    QCoro::waitFor(prepBenchStore(std::move(task), &result));
    return std::move(*result);
}

QString prepBenchLimitation(int index)
{
    return QStringLiteral("%1 The calendar note about the vendor contract renewal did not say who signs, so the brief leaves it open.")
        .arg(index, 5, 10, QChar(u'0'));
}

// Limitations of equal length until the JSON is about 130,000 bytes, under
// the 131,072-byte limit.
ValidatedBrief prepBenchBrief()
{
    ValidatedBrief brief;
    brief.coverage = QStringLiteral("context_backed");
    brief.generatedAt = prepBenchNow - 60;
    brief.model = QStringLiteral("Runtime default");
    brief.cacheKey = prepBenchKey;
    brief.expiresAt = prepBenchNow + 3600;
    brief.limitations.append(prepBenchLimitation(0));
    const auto one = json::encode(brief)->size();
    brief.limitations.append(prepBenchLimitation(1));
    const auto perLine = json::encode(brief)->size() - one;
    for (int i = 2; one + perLine * std::size_t(i) <= 130000; ++i)
        brief.limitations.append(prepBenchLimitation(i));
    while (json::encode(brief)->size() > 130000)
        brief.limitations.removeLast();
    return brief;
}

struct PrepBenchRig {
    QTemporaryDir home;
    std::shared_ptr<SerialWorker> worker = std::make_shared<SerialWorker>();
    EncryptedPrepCache cache{worker, std::make_shared<MemoryPrepKeyStore>(QByteArray(32, '\x42')), home.path() + "/MeetingPrep"};
    QString plainPath = home.path() + "/Plain/" + prepBenchKey + ".json";
    ValidatedBrief brief = prepBenchBrief();
    QByteArray plaintext = QByteArray::fromStdString(*json::encode(brief));

    PrepBenchRig() { prepBenchApplication(); }
    bool stored() { return prepBenchWait(cache.store(brief)) && PrivateFiles::writeAtomically(plainPath, plaintext); }
};

PrepBenchRig& prepBenchRig()
{
    static PrepBenchRig rig;
    return rig;
}

using PrepBenchClock = std::chrono::steady_clock;

template <class Work>
double prepBenchSeconds(Work&& work)
{
    const auto from = PrepBenchClock::now();
    work();
    return std::chrono::duration<double>(PrepBenchClock::now() - from).count();
}

// Reports the sealed side as the iteration's time, the plain side and the
// ratio of the totals as counters; a third side, when given, as a counter of
// its own name, timed in the same iteration.
template <class Sealed, class Plain, class Third = std::nullptr_t>
void prepBenchPair(benchmark::State& state, Sealed&& sealed, Plain&& plain, const char* thirdName = nullptr,
    Third&& third = nullptr)
{
    double sealedTotal = 0, plainTotal = 0, thirdTotal = 0;
    for (auto _ : state) {
        bool ok = true;
        const double sealedSeconds = prepBenchSeconds([&] { ok = sealed(); });
        const double plainSeconds = prepBenchSeconds([&] { ok = plain() && ok; });
        if constexpr (!std::is_same_v<std::decay_t<Third>, std::nullptr_t>)
            thirdTotal += prepBenchSeconds([&] { ok = third() && ok; });
        if (!ok) {
            state.SkipWithError("a store or read failed");
            return;
        }
        state.SetIterationTime(sealedSeconds);
        sealedTotal += sealedSeconds;
        plainTotal += plainSeconds;
    }
    state.counters["plain_us"] = benchmark::Counter(plainTotal * 1e6 / double(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(sealedTotal / plainTotal);
    if (thirdName)
        state.counters[thirdName] = benchmark::Counter(thirdTotal * 1e6 / double(state.iterations()));
    state.SetLabel(QStringLiteral("%1 bytes of JSON").arg(prepBenchRig().plaintext.size()).toStdString());
}

// The work no sealed read can leave out: the sealed file read as the plain
// one is, and opened with the same key and additional data.
bool prepBenchReadAndOpen(PrepBenchRig& rig)
{
    const auto path = rig.cache.directory() + u'/' + prepBenchKey + QStringLiteral(".sealed");
    auto box = PrivateFiles::read(path, SealedPrepFolder::maxFile);
    if (!box || !*box)
        return false;
    const auto opened = SealedBox::open(std::move(**box), QByteArray(32, '\x42'), prepBenchKey.toUtf8());
    return opened && opened->size() == rig.plaintext.size();
}

void BM_StoreSealedVsPlain(benchmark::State& state)
{
    auto& rig = prepBenchRig();
    prepBenchPair(
        state, [&] { return bool(prepBenchWait(rig.cache.store(rig.brief))); },
        [&] { return bool(PrivateFiles::writeAtomically(rig.plainPath, rig.plaintext)); });
}
BENCHMARK(BM_StoreSealedVsPlain)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OpenSealedVsPlain(benchmark::State& state)
{
    auto& rig = prepBenchRig();
    if (!rig.stored()) {
        state.SkipWithError("the brief could not be stored");
        return;
    }
    prepBenchPair(
        state,
        [&] {
            const auto read = prepBenchWait(rig.cache.payload(prepBenchKey));
            return read && *read && (*read)->size() == rig.plaintext.size();
        },
        [&] {
            const auto read = PrivateFiles::read(rig.plainPath, SealedPrepFolder::maxFile);
            return read && *read && (*read)->size() == rig.plaintext.size();
        },
        "readAndOpen_us", [&] { return prepBenchReadAndOpen(rig); });
}
BENCHMARK(BM_OpenSealedVsPlain)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BriefSealedVsPlain(benchmark::State& state)
{
    auto& rig = prepBenchRig();
    if (!rig.stored()) {
        state.SkipWithError("the brief could not be stored");
        return;
    }
    prepBenchPair(
        state,
        [&] {
            const auto read = prepBenchWait(rig.cache.brief(prepBenchKey, prepBenchNow));
            return read && *read && (*read)->limitations.size() == rig.brief.limitations.size();
        },
        [&] {
            const auto read = PrivateFiles::read(rig.plainPath, SealedPrepFolder::maxFile);
            if (!read || !*read)
                return false;
            const auto decoded = json::decode<ValidatedBrief>(std::string_view((*read)->constData(), size_t((*read)->size())));
            return decoded && decoded->limitations.size() == rig.brief.limitations.size();
        });
}
BENCHMARK(BM_BriefSealedVsPlain)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace


namespace {

void BM_WriteSealedVsPlain(benchmark::State& state)
{
    auto& rig = prepBenchRig();
    prepBenchPair(
        state, [&] { return bool(prepBenchWait(rig.cache.write(rig.plaintext, prepBenchKey))); },
        [&] { return bool(PrivateFiles::writeAtomically(rig.plainPath, rig.plaintext)); });
}
BENCHMARK(BM_WriteSealedVsPlain)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FolderPayloadVsPlain(benchmark::State& state)
{
    auto& rig = prepBenchRig();
    if (!rig.stored()) {
        state.SkipWithError("the brief could not be stored");
        return;
    }
    // A second folder object over the same files, used from this thread only.
    SealedPrepFolder folder(rig.cache.directory(), std::make_shared<MemoryPrepKeyStore>(QByteArray(32, '\x42')));
    prepBenchPair(
        state,
        [&] {
            const auto read = folder.payload(prepBenchKey);
            return read && *read && (*read)->size() == rig.plaintext.size();
        },
        [&] {
            const auto read = PrivateFiles::read(rig.plainPath, SealedPrepFolder::maxFile);
            return read && *read && (*read)->size() == rig.plaintext.size();
        });
}
BENCHMARK(BM_FolderPayloadVsPlain)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EncodeBrief(benchmark::State& state)
{
    auto& rig = prepBenchRig();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::Codec<ValidatedBrief>::write(rig.brief));
}
BENCHMARK(BM_EncodeBrief)->Unit(benchmark::kMicrosecond);

QCoro::Task<int> prepBenchHop(SerialWorker& worker)
{
    auto done = worker.run([] { return 1; });
    co_return co_await done;
}

void BM_WorkerHop(benchmark::State& state)
{
    auto& rig = prepBenchRig();
    for (auto _ : state)
        benchmark::DoNotOptimize(prepBenchWait(prepBenchHop(*rig.worker)));
}
BENCHMARK(BM_WorkerHop)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
