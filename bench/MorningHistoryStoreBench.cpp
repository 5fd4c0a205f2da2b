// The saved-briefs text of a full history as the settings page builds it,
// against the store reads it rides on, in the same run as medians of a few
// rounds: 900 publications restored into the encrypted store in memory, read
// back newest first (the ledger, each publication, the imported files), with
// and without turning them into the readable text.

#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "ContextStore/NativeMeetingContextStore.h"
#include "DomainModel/MeetingContextDomain.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "MorningBrief/MorningHistoryText.h"
#include "MorningBrief/MorningRecovery.h"
#include "Support/JsonUuid.h"
#include "TarnwickCore/MorningBrief/MorningFixtures.h"
#include "TestSupport/AwaitTask.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

using namespace tarnwick;
namespace fixture = tarnwick::testing;

namespace {

constexpr int historyPublications = 900;
constexpr int rounds = 5;

// Builds the 900 publications once and restores them into a store; read() then fetches them as
// often as asked. The member order matters: the store is constructed from keys, so keys must be
// declared first and is destroyed last.
struct StoredHistory {
    EphemeralAdaptiveKeys keys;
    NativeMeetingContextStore store{std::nullopt, keys};
    QString binding = domainBinding(MeetingContextDomain::work, QStringLiteral("eventKit:account-v2:bench"));

    StoredHistory()
    {
        // Derived from the binding that the restore and each read pass, and stamped on both the
        // candidates and the bundle, so they all name one profile.
        const QString profile = uuidText(MeetingContextPolicy::namespaceID(binding));
        std::vector<MorningPublication> publications;
        const QDate first(2023, 1, 1);
        for (int day = 0; day < historyPublications; ++day) {
            MorningCandidate candidate = fixture::morningCandidate();
            candidate.run.profile_id = profile;
            // Each candidate starts from the same fixture, so without a new run id and token all
            // 900 would share them.
            candidate.run.run_id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            candidate.run.generation_token = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            // Taken while the candidate is still whole, because the next statement moves it away.
            const MorningReview review = fixture::acceptedReview(candidate);
            publications.push_back(*MorningPublication::make(std::move(candidate), review, BriefWriter::claude, fixture::morningNow));
        }
        auto bundle = MorningRecovery::make(profile, {fixture::morningPrompt()}, std::move(publications), {});
        auto restored = fixture::await(store.applyMorning(MorningMutation{MorningMutation::Restore{std::move(*bundle)}}, binding, {}));
        // A failed or partial restore ends the run, since timings of a shorter history would
        // mislead.
        if (!restored || restored->publications.size() != std::size_t(historyPublications))
            std::abort();
    }

    // What the history text reads: the ledger, its publications newest first, the imported files.
    std::pair<std::vector<MorningPublication>, std::vector<MorningLegacyFile>> read()
    {
        auto ledger = fixture::await(store.morningLedger(binding, {}));
        std::vector<MorningPublication> publications;
        for (auto id = ledger->publications.rbegin(); id != ledger->publications.rend(); ++id) {
            auto publication = fixture::await(store.morningPublication(*id, binding, {}));
            // The outer result tells whether the read worked, the inner one whether a publication
            // was found; without both, that id is left out.
            if (publication && *publication)
                publications.push_back(std::move(**publication));
        }
        auto legacy = fixture::await(store.morningLegacyFiles(binding, {}));
        return {std::move(publications), std::move(*legacy)};
    }
};

template <class Work>
double medianSeconds(Work work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Only the middle element has to be in place, so a full sort is not needed. With five rounds
    // of 9, 4, 6, 5 and 30 ms, index 2 gives 6 ms, and the slow outlier has no effect.
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    return times[rounds / 2];
}

void BM_HistoryTextAgainstStoreReads(benchmark::State& state)
{
    int argc = 1;
    char name[] = "bench";
    char* argv[] = {name, nullptr};
    // Constructed before the history, whose constructor already awaits the store, and destroyed
    // after it.
    QCoreApplication application(argc, argv);
    StoredHistory history;
    double readSeconds = 0;
    double textSeconds = 0;
    qsizetype characters = 0;
    for (auto _ : state) {
        readSeconds = medianSeconds([&] { benchmark::DoNotOptimize(history.read()); });
        // Reads the history again inside the timed work, so text_ms covers read plus text. A ratio
        // of 1.25 means that the text adds a quarter to the reads.
        textSeconds = medianSeconds([&] {
            auto [publications, legacy] = history.read();
            const QString text = MorningHistoryText::text(publications, legacy);
            characters = text.size();
            benchmark::DoNotOptimize(text);
        });
    }
    state.counters["read_ms"] = readSeconds * 1000;
    state.counters["text_ms"] = textSeconds * 1000;
    state.counters["ratio"] = textSeconds / readSeconds;
    state.counters["characters"] = double(characters);
}
// One iteration already holds five rounds of each measurement, so the counters carry the result,
// not the iteration's time.
BENCHMARK(BM_HistoryTextAgainstStoreReads)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
