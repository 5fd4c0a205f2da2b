// The morning history's two heavy steps, each against the work it rides on,
// measured in the same run as medians of a few rounds:
// - the readable text of a full history (900 publications, the recovery
//   limit) against decoding those publications from their JSON, as the
//   store does when it loads them for that text;
// - writing an export of about 16 MiB to a private file (0600 temporary
//   file, synced, renamed, folder synced) against its canonical encoding in
//   memory alone.

#include "AdaptivePrep/PromptPlaceholders.h"
#include "Morning/MorningHistoryFile.h"
#include "MorningBrief/MorningHistoryText.h"
#include "MorningBrief/MorningRecovery.h"
#include "TarnwickCore/MorningBrief/MorningFixtures.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tarnwick;
namespace fixture = tarnwick::testing;

namespace {

constexpr int historyPublications = 900;
constexpr int historyLegacyFiles = 240;
constexpr int rounds = 7;

// The fixture's accepted brief (three items over three sources and three
// claims), one per day, each under an id of its own.
std::vector<MorningPublication> fullHistory()
{
    std::vector<MorningPublication> publications;
    publications.reserve(historyPublications);
    const QDate first(2023, 1, 1);
    for (int day = 0; day < historyPublications; ++day) {
        MorningCandidate candidate = fixture::morningCandidate();
        candidate.run.target_date = first.addDays(day).toString(Qt::ISODate);
        for (auto& item : candidate.items)
            item.full_text += QStringLiteral(" Day %1.").arg(day);
        MorningReview review = fixture::acceptedReview(candidate);
        publications.push_back(MorningPublication{.id = QUuid::createUuid(),
            .candidate = std::move(candidate),
            .review = std::move(review),
            .writer = BriefWriter::claude,
            .reviewedAt = fixture::morningNow});
    }
    return publications;
}

// The median time of `work` in seconds over `rounds` runs.
template <class Work>
double medianSeconds(Work work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    return times[rounds / 2];
}

void BM_HistoryTextAgainstDecode(benchmark::State& state)
{
    const std::vector<MorningPublication> oldestFirst = fullHistory();
    std::vector<std::string> stored;
    for (const auto& publication : oldestFirst)
        stored.push_back(*json::encode(publication));
    const std::vector<MorningPublication> newestFirst(oldestFirst.rbegin(), oldestFirst.rend());

    const auto decode = [&] {
        std::vector<MorningPublication> loaded;
        loaded.reserve(stored.size());
        for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
            auto publication = json::decode<MorningPublication>(*it);
            if (!publication)
                std::abort();
            loaded.push_back(std::move(*publication));
        }
        benchmark::DoNotOptimize(loaded.data());
    };
    const auto text = [&] {
        const QString made = MorningHistoryText::text(newestFirst, {});
        benchmark::DoNotOptimize(made.constData());
    };
    double textSeconds = 0;
    double decodeSeconds = 0;
    for (auto _ : state) {
        decodeSeconds = medianSeconds(decode);
        textSeconds = medianSeconds(text);
    }
    state.counters["text_ms"] = textSeconds * 1000;
    state.counters["decode_ms"] = decodeSeconds * 1000;
    state.counters["text_over_decode"] = textSeconds / decodeSeconds;
    state.counters["text_chars"] = double(MorningHistoryText::text(newestFirst, {}).size());
}
BENCHMARK(BM_HistoryTextAgainstDecode)->Iterations(1)->Unit(benchmark::kMillisecond);

// A bundle just under the file limit: the full history, then historical
// files whose text fills the rest.
MorningRecovery fullBundle()
{
    std::vector<MorningPublication> publications = fullHistory();
    const qsizetype withoutFiles = qsizetype(PromptCompiler::canonical(
        *MorningRecovery::make(fixture::morningProfileID, {fixture::morningPrompt()}, publications, {}))->size());
    // Each file's record carries some 300 bytes beside its text, plus its digest entry.
    const qsizetype perFile = (MorningRecovery::byteLimit - withoutFiles) / historyLegacyFiles - 600;
    std::vector<MorningLegacyFile> files;
    for (int i = 0; i < historyLegacyFiles; ++i) {
        const QString text = QStringLiteral("# Brief %1\n\n").arg(i) + QString(perFile, QChar(u'a' + i % 26));
        auto file = MorningLegacyFile::make(fixture::morningProfileID, QStringLiteral("poc-run-%1").arg(i / 2),
                                            i % 2 ? QStringLiteral("brief.md") : QStringLiteral("brief.json"), text);
        if (!file)
            std::abort();
        files.push_back(std::move(*file));
    }
    auto bundle = MorningRecovery::make(fixture::morningProfileID, {fixture::morningPrompt()}, std::move(publications), std::move(files));
    if (!bundle)
        std::abort();
    return std::move(*bundle);
}

void BM_HistoryExportAgainstEncode(benchmark::State& state)
{
    const MorningRecovery bundle = fullBundle();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("morning-history.json"));
    qsizetype bytes = 0;

    const auto encode = [&] {
        auto encoded = PromptCompiler::canonical(bundle);
        if (!encoded)
            std::abort();
        bytes = qsizetype(encoded->size());
        benchmark::DoNotOptimize(encoded->data());
    };
    const auto exportFile = [&] {
        auto encoded = PromptCompiler::canonical(bundle);
        if (!encoded || !MorningHistoryFile::write(path, QByteArray::fromStdString(*encoded)))
            std::abort();
    };
    double encodeSeconds = 0;
    double exportSeconds = 0;
    for (auto _ : state) {
        encodeSeconds = medianSeconds(encode);
        exportSeconds = medianSeconds(exportFile);
    }
    if (bytes > MorningRecovery::byteLimit || !MorningHistoryFile::read(path))
        std::abort(); // the benchmark must time an export that restores
    state.counters["encode_ms"] = encodeSeconds * 1000;
    state.counters["export_ms"] = exportSeconds * 1000;
    state.counters["export_over_encode"] = exportSeconds / encodeSeconds;
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_HistoryExportAgainstEncode)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
