// The agents' stream framing over a full 32 MiB stream of 4 KiB records, read
// in 64 KiB chunks: the cutting alone should run near memory speed (within 3x
// of a plain memchr over the same bytes, measured in the same run); the full
// framer adds the JSON-object check. And `begin` of the call policy against a
// ledger of 12,000 records, refused (full) and admitted (one slot left).
//
// goal: BM_FrameLines within 3x of BM_Memchr

#include "PreparationContract/AssistantCallPolicy.h"
#include "PreparationContract/JSONLFramer.h"
#include "PreparationContract/JSONLFramer_p.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using namespace tarnwick;

namespace {

// The sizes divide evenly: 32 MiB holds 8,192 records of 4,096 bytes, and a 64 KiB chunk holds 16,
// so each chunk ends just after a newline and no record is split between two feeds.
constexpr std::size_t streamBytes = 32 * 1024 * 1024;
constexpr std::size_t recordBytes = 4096;
constexpr std::size_t chunkBytes = 64 * 1024;

// Built on the first call and shared by the three stream benchmarks, so they scan identical bytes.
const std::string& stream()
{
    static const std::string bytes = [] {
        std::string line = R"({"type":"assistant","text":")";
        // The 3 leaves room for the closing quote, brace and newline: 28 opening bytes + 4,065 of
        // filler + 3 = 4,096.
        line += std::string(recordBytes - line.size() - 3, 'a');
        line += "\"}\n";
        std::string all;
        all.reserve(streamBytes);
        while (all.size() + line.size() <= streamBytes)
            all += line;
        return all;
    }();
    return bytes;
}

void BM_Memchr(benchmark::State& state)
{
    const auto& bytes = stream();
    for (auto _ : state) {
        std::size_t lines = 0;
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        // After the last newline p equals end, so the search length is 0, memchr returns null and
        // the loop stops.
        while ((p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p))))) {
            ++lines;
            ++p;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_Memchr)->Unit(benchmark::kMillisecond);

void BM_FrameLines(benchmark::State& state)
{
    const auto& bytes = stream();
    // Kept outside the loop because clear() leaves a vector's capacity in place, so later chunks
    // need not grow it again.
    std::vector<QByteArray> lines;
    for (auto _ : state) {
        // A new framer for each pass, so nothing carries over from the previous one.
        LineFramer framer;
        std::size_t count = 0;
        for (std::size_t at = 0; at < bytes.size(); at += chunkBytes) {
            lines.clear();
            (void)framer.feed(std::string_view(bytes).substr(at, chunkBytes), false, lines);
            count += lines.size();
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_FrameLines)->Unit(benchmark::kMillisecond);

void BM_FrameAndCheckObjects(benchmark::State& state)
{
    const auto& bytes = stream();
    for (auto _ : state) {
        JSONLFramer framer;
        std::size_t count = 0;
        for (std::size_t at = 0; at < bytes.size(); at += chunkBytes)
            count += framer.feed(std::string_view(bytes).substr(at, chunkBytes))->size();
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(BM_FrameAndCheckObjects)->Unit(benchmark::kMillisecond);

AssistantCallPolicy ledgerOf(std::size_t records)
{
    AssistantCallPolicy policy;
    policy.localLimits = {1000, 5000, 10000};
    const Instant now = Instant::fromUnixSeconds(1714953600);
    for (std::size_t i = 0; i < records; ++i) {
        // Even indexes go to the external pool and odd ones to the on-device pool, so 12,000
        // records give 6,000 each.
        const auto pool = i % 2 ? AssistantCallPool::onDevice : AssistantCallPool::external;
        // Records run oldest first, one second apart, each lasting 1,000 seconds. Even the last of
        // 12,000 ends 67,001 seconds before now, so none lies in the future.
        policy.records.push_back({QUuid::createUuid(), pool, now - 80000 + double(i), now - 79000 + double(i), AssistantCallPolicy::Outcome::succeeded});
    }
    policy.externalLimits = {1000, 5000, 10000};
    policy.lastObserved = now;
    return policy;
}

void BM_BeginFullLedger(benchmark::State& state)
{
    auto policy = ledgerOf(AssistantCallPolicy::maximumRecords);
    // Taking the ledger's own last observed time means begin never sees the clock move backwards.
    const Instant now = policy.lastObserved;
    for (auto _ : state) {
        // A refused call leaves the ledger full, so this loop has nothing to restore between
        // iterations.
        auto result = policy.begin(AssistantCallPool::onDevice, now, QUuid::createUuid());
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_BeginFullLedger)->Unit(benchmark::kMicrosecond);

void BM_BeginLastSlot(benchmark::State& state)
{
    auto policy = ledgerOf(AssistantCallPolicy::maximumRecords - 1);
    const Instant now = policy.lastObserved;
    for (auto _ : state) {
        auto result = policy.begin(AssistantCallPool::onDevice, now, QUuid::createUuid());
        benchmark::DoNotOptimize(result);
        // Takes out the record just admitted, going from 12,000 back to 11,999. Without this the
        // second iteration would meet a full ledger and time the refusal instead. The removal is
        // part of the measured time.
        policy.records.pop_back();
    }
}
BENCHMARK(BM_BeginLastSlot)->Unit(benchmark::kMicrosecond);

} // namespace
