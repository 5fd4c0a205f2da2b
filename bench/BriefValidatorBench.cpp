// Validating an agent's answer of the full 131,072 bytes (11 sources, every
// list at its limit, texts at their size limit) against a ledger of 16
// excerpts, beside decoding the same bytes into a candidate with the JSON
// codec in the same run. Validation adds the checks, one more pass over the
// parsed object and the brief it returns (with its copy of the ledger), and
// should stay within 3x of the decode.
//
// goal: BM_ValidateCandidate within 3x of BM_DecodeCandidate

#include "PreparationContract/BriefValidator.h"

#include <benchmark/benchmark.h>

#include <QTimeZone>

#include <cstdlib>
#include <string>

using namespace tarnwick;

namespace {

const Instant now = Instant::fromUnixSeconds(1741060800);

// A text of about `bytes` bytes in words of 40 letters, so that every cited
// text together stays under the word limit.
std::string wordsOf(std::size_t bytes, char letter)
{
    std::string text;
    while (text.size() + 41 <= bytes)
        text += (text.empty() ? "" : " ") + std::string(40, letter);
    return text;
}

struct Fixture {
    ContextProfile profile;
    PrepRequest request;
    EvidenceLedger evidence;
    std::string answer;

    Fixture()
    {
        profile.provider = PrepAssistant::claude;
        profile.sources = {SourcePolicy{QStringLiteral("drive"), QStringLiteral("server"), {QStringLiteral("read")}, QStringLiteral("fp"), true,
                                        true, false, {QStringLiteral("docs.example.com")}}};
        Event event;
        event.id = QStringLiteral("occ-1");
        event.title = QStringLiteral("Roadmap review");
        event.start = Instant::fromUnixSeconds(1741078800);
        event.end = event.start + 1800;
        request = PrepRequest::build(event, profile, now, QTimeZone::utc());

        json::Value sources = json::Value::array();
        for (int i = 0; i < 11; ++i) {
            const std::string url = "https://docs.example.com/doc-" + std::to_string(i);
            sources.push_back({{"id", "doc-" + std::to_string(i)}, {"source_id", "drive"}, {"title", wordsOf(2048, 't')}, {"url", url},
                               {"record_date", "2025-03-01T08:00:00Z"}});
            evidence.observedURLs.insert(QString::fromStdString(url));
        }
        evidence.observedSourceIDs.insert(QStringLiteral("drive"));
        for (int i = 0; i < 16; ++i)
            evidence.observeExcerpt(QStringLiteral("drive"), QStringLiteral("https://docs.example.com/doc-%1").arg(i % 11),
                                    QString(8000, QLatin1Char('e')), QStringLiteral("Doc"), now, 8000, std::nullopt);

        const auto cited = [](int count, const char* kind) {
            json::Value items = json::Value::array();
            for (int i = 0; i < count; ++i)
                items.push_back({{"text", wordsOf(1900, 'c')}, {"kind", kind}, {"source_ids", {"doc-" + std::to_string(i), "event"}}});
            return items;
        };
        json::Value actions = json::Value::array();
        for (int i = 0; i < 5; ++i)
            actions.push_back({{"text", wordsOf(2048, 'a')}, {"owner", wordsOf(2048, 'o')}, {"status", "open"}, {"recorded_at", "2025-03-01"},
                               {"source_ids", {"doc-" + std::to_string(i)}}});
        json::Value value = {{"schema_version", "tarnwick.prep.brief.v1"}, {"coverage", "context_backed"},
                             {"summary", cited(1, "suggested")[0]},     {"context", cited(5, "recorded")},
                             {"actions", actions},                      {"talking_points", cited(5, "suggested")},
                             {"questions", cited(5, "suggested")},      {"limitations", json::Value::array()},
                             {"sources", sources}};
        for (int i = 0; i < 10; ++i) {
            auto longer = value;
            longer["limitations"].push_back(wordsOf(2048, 'l'));
            if (json::serialize(longer)->size() > std::size_t(BriefValidator::maximumAnswerBytes))
                break;
            value = longer;
        }
        answer = *json::serialize(value);
        answer.resize(std::size_t(BriefValidator::maximumAnswerBytes), ' ');
        if (!BriefValidator::validate(answer, request, profile, evidence, now, QStringLiteral("key"), std::nullopt))
            std::abort(); // the benchmark must time an accepted answer
    }
};

const Fixture& fixture()
{
    static const Fixture made;
    return made;
}

void BM_DecodeCandidate(benchmark::State& state)
{
    const auto& f = fixture();
    for (auto _ : state) {
        auto candidate = json::decode<BriefCandidate>(f.answer);
        benchmark::DoNotOptimize(candidate);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.answer.size()));
}
BENCHMARK(BM_DecodeCandidate)->Unit(benchmark::kMicrosecond);

void BM_ValidateCandidate(benchmark::State& state)
{
    const auto& f = fixture();
    for (auto _ : state) {
        auto brief = BriefValidator::validate(f.answer, f.request, f.profile, f.evidence, now, QStringLiteral("key"), std::nullopt);
        benchmark::DoNotOptimize(brief);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.answer.size()));
}
BENCHMARK(BM_ValidateCandidate)->Unit(benchmark::kMicrosecond);

} // namespace
