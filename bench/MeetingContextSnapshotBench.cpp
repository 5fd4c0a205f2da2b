// Assembling one meeting's snapshot from the largest knowledge an account may
// hold (200 applicable facts of 8 evidence items each) and 40 attendees whose
// long names make the prompt too big, so people are dropped until it fits;
// against encoding those 200 facts once with the writer the assembly
// measures them with, in the same run. The assembly should stay within 4x
// of that encoding.
//
// goal: BM_AssembleTrimmedSnapshot within 4x of BM_EncodeTwoHundredFacts

#include "MeetingBriefs/MeetingContextPolicy.h"

#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {

const QString binding = QStringLiteral("context-domain-v1:work:google:ada@example.com");
const Instant assembledAt = Instant::fromUnixSeconds(1772616600);

const MeetingContextKnowledge& knowledge()
{
    static const MeetingContextKnowledge value = [] {
        MeetingContextKnowledge knowledge{.profile = {.name = "Ada Lovelace", .role = "Engineering lead", .organization = "Pellmoor",
                                                      .responsibilities = QString("Plans/reviews delivery. ").repeated(40),
                                                      .prepPreference = "Short agenda, open risks first."}};
        for (int i = 0; i < 200; ++i) {
            auto fact = MeetingContextFact::explicitEntry(MeetingContextSubject::user, {}, "works_on",
                                                          QStringLiteral("Project %1: migration of the billing/reporting service").arg(i),
                                                          assembledAt - 3600 - i, std::nullopt);
            fact.confidence = 0.9;
            for (int e = 1; e < 8; ++e)
                fact.evidence.push_back(MeetingContextEvidence::make(MeetingContextEvidence::Source::calendar,
                                                                     QStringLiteral("Invitation %1/%2").arg(i).arg(e), assembledAt - 7200 - e));
            knowledge.facts.push_back(std::move(fact));
        }
        return knowledge;
    }();
    return value;
}

const Event& meeting()
{
    static const Event value = [] {
        Event event{.id = "evt-1", .calendarID = "work", .title = "Billing migration review", .start = assembledAt + 600,
                    .end = assembledAt + 4200, .attendees = QList<Attendee>{}, .seriesID = "series-7"};
        for (int i = 0; i < 40; ++i)
            event.attendees->push_back(Attendee{.name = QString("\U0001F600").repeated(120),
                                                .email = QStringLiteral("person%1@example.com").arg(i)});
        return event;
    }();
    return value;
}

void BM_AssembleTrimmedSnapshot(benchmark::State& state)
{
    const auto first = MeetingContextPolicy::snapshot(knowledge(), meeting(), binding, assembledAt);
    if (!first || first->omittedPeople == 0) {
        state.SkipWithError("the snapshot is not assembled, or nothing had to be dropped to fit");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(MeetingContextPolicy::snapshot(knowledge(), meeting(), binding, assembledAt));
}
BENCHMARK(BM_AssembleTrimmedSnapshot)->Unit(benchmark::kMicrosecond);

void BM_EncodeTwoHundredFacts(benchmark::State& state)
{
    const json::EncodeOptions measure{.slashes = json::SlashStyle::Escaped, .numbers = json::NumberStyle::Whole};
    for (auto _ : state)
        benchmark::DoNotOptimize(json::encode(knowledge().facts, measure));
}
BENCHMARK(BM_EncodeTwoHundredFacts)->Unit(benchmark::kMicrosecond);

} // namespace
