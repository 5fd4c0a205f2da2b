// Checking a morning candidate of the full 98,304 bytes (50 sources with
// long excerpts, 100 claims, 9 items, 30 coverage entries) against the shipped schema, beside
// parsing the same bytes with the JSON codec in the same run. The check reads
// the candidate and the schema document and walks every value once, with a
// format or pattern test on each timestamp and fingerprint; it should stay
// within 5x of the parse.
//
// goal: BM_ValidateCandidate within 5x of BM_ParseCandidate

#include "MorningBrief/MorningContract.h"
#include "Support/Digest.h"

#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <string>

using namespace tarnwick;

namespace {

// The fingerprint is the SHA-256 of exactly the evidence text, so both must come from the same
// string. Its length does not change with the evidence, which keeps the record's size predictable
// for Fixture.
json::Value source(int index, const std::string& evidence)
{
    const std::string id = "source-" + std::to_string(index);
    return {{"source_id", id},
            {"system", index % 2 ? "slack" : "notion"},
            {"account_scope", "work"},
            {"native_id", "C0" + std::to_string(index) + "/1736150000.1"},
            {"origin_id", "C0" + std::to_string(index)},
            {"title", "Launch channel " + std::to_string(index)},
            {"url", "https://example.slack.com/archives/C0" + std::to_string(index)},
            {"source_version_at", "2025-01-05T18:00:00+01:00"},
            {"first_observed_at", "2025-01-06T07:00:00Z"},
            {"fingerprint", hexDigest(sha256(QByteArray::fromStdString(evidence))).toStdString()},
            {"evidence_text", evidence},
            {"evidence_text_kind", "excerpt"},
            {"limitations", json::Value::array()},
            {"extensions", json::Value::object()}};
}

// Claims refer to sources by index modulo 50, so claims 0 and 50 both cite source-0 and each
// source backs two of the 100 claims. The 50 has to match the number of sources candidate()
// builds, or claims would cite sources that are not there.
json::Value claim(int index)
{
    return {{"claim_id", "claim-" + std::to_string(index)},
            {"revision_id", "claim-" + std::to_string(index) + "-r1"},
            {"revision", 1},
            {"lifecycle", "active"},
            {"kind", "status"},
            {"statement", "The launch review for stream " + std::to_string(index) + " is on Thursday."},
            {"source_ids", {"source-" + std::to_string(index % 50)}},
            {"contradicting_source_ids", json::Value::array()},
            {"known_as_of", "2025-01-06T07:00:00Z"},
            {"evidence_status", "supported"},
            {"work_state", "open"},
            {"date", {{"kind", "meeting"}, {"precision", "exact_day"}, {"exact_value", "2025-01-09"}}},
            {"extensions", json::Value::object()}};
}

// An item cites the claim with its own index, so item 4 names claim-4-r1 in all three claim lists.
// The index must therefore stay below the number of claims, and the "-r1" ending must match the
// one claim() writes.
json::Value item(int index, const char* section)
{
    json::Value made = {{"item_id", "item-" + std::to_string(index)},
                        {"section", section},
                        {"intent", "prepare"},
                        {"title", "Item " + std::to_string(index)},
                        {"full_text", "Prepare the launch review."},
                        {"claim_revision_ids", {"claim-" + std::to_string(index) + "-r1"}},
                        {"full_claim_revision_ids", {"claim-" + std::to_string(index) + "-r1"}},
                        {"required_condition_revision_ids", json::Value::array()},
                        {"include_in_compact", true},
                        {"compact_text", "Prepare the launch review."},
                        {"compact_claim_revision_ids", {"claim-" + std::to_string(index) + "-r1"}},
                        {"extensions", json::Value::object()}};
    // Only meeting items carry an occurrence id. The section is turned into a std::string so that
    // the text is compared, not the pointer.
    if (std::string(section) == "meetings")
        made["meeting_occurrence_id"] = "occurrence-" + std::to_string(index);
    return made;
}

// Apart from the evidence texts and the fixed-length fingerprints, the output is the same on every
// call. That lets Fixture work out the final size from a single small probe.
json::Value candidate(std::size_t evidenceBytes)
{
    json::Value sources = json::Value::array();
    // Each text repeats one lower-case letter, starting again at 'a' with source 26. Letters need
    // no JSON escaping, so a character of evidence is exactly one byte of output.
    for (int i = 0; i < 50; ++i)
        sources.push_back(source(i, std::string(evidenceBytes, char('a' + i % 26))));
    json::Value claims = json::Value::array();
    // Lists the revision id of every claim, spelled as claim() spells it.
    json::Value active = json::Value::array();
    for (int i = 0; i < 100; ++i) {
        claims.push_back(claim(i));
        active.push_back("claim-" + std::to_string(i) + "-r1");
    }
    json::Value items = json::Value::array();
    // The loop below reads nine entries, so its bound must change together with this list.
    // Positions 4 to 7 are meetings and get an occurrence id.
    const char* sections[] = {"big_picture", "priorities", "priorities", "priorities", "meetings", "meetings", "meetings", "meetings", "open_loops"};
    for (int i = 0; i < 9; ++i)
        items.push_back(item(i, sections[i]));
    json::Value coverage = json::Value::array();
    for (int i = 0; i < 30; ++i)
        coverage.push_back({{"system", "slack"}, {"account_scope", "work"}, {"scope", "channel-" + std::to_string(i)}, {"status", "complete"},
                            {"checked_at", "2025-01-06T07:20:00Z"}, {"checkpoint_before", "100"}, {"checkpoint_after", "120"},
                            {"limitations", json::Value::array()}, {"extensions", json::Value::object()}});
    return {{"schema_version", 1},
            {"kind", "candidate"},
            {"run",
             {{"run_id", "6F1C2B7A-3D4E-4F50-8A61-72B3C4D5E6F7"}, {"profile_id", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"},
              {"generation_token", "9E8D7C6B-5A49-4837-A625-140312F0E1D2"}, {"target_date", "2025-01-06"}, {"timezone", "Europe/Berlin"},
              {"mode", "current_day"}, {"started_at", "2025-01-06T07:30:00Z"}, {"evidence_cutoff", "2025-01-06T07:30:00Z"},
              {"generated_at", "2025-01-06T07:31:10Z"}, {"prompt_version_id", "11111111-2222-3333-4444-555555555555"},
              {"prompt_sha256", std::string(64, 'f')}, {"extensions", json::Value::object()}}},
            {"sources", sources},
            {"claims", claims},
            {"context", {{"active_claim_revision_ids", active}, {"extensions", json::Value::object()}}},
            {"items", items},
            {"coverage", coverage},
            {"extensions", json::Value::object()}};
}

// Holds the schema and one candidate as raw bytes, prepared before timing starts. A failed
// preparation ends the process, so neither benchmark can report a time for the wrong input.
struct Fixture {
    QByteArray schema;
    QByteArray bytes;

    Fixture()
    {
        // The schema is found in the bundle beside the program.
        bench::ensureOffscreenApplication<QCoreApplication>();
        const auto& document = MorningContract::schemaDocument();
        if (!document)
            std::abort();
        schema = *document;
        // The longest evidence texts that fit, then the last bytes as white space.
        // Each byte more of evidence adds 50 bytes, one per source.
        const std::size_t base = json::serialize(candidate(1))->size();
        // Guards the unsigned subtraction below, which would wrap round to a huge evidence length
        // if the probe were already over the budget.
        if (base > std::size_t(MorningContract::replyBudget))
            std::abort();
        // The probe already contains one byte per source, hence the 1 in front. If it took 40,000
        // bytes, 58,304 would remain of 98,304; divided by 50 that is 1,166, so each text gets
        // 1,167 bytes and the candidate comes to 98,300.
        const std::size_t evidence = 1 + (std::size_t(MorningContract::replyBudget) - base) / 50;
        std::string text = *json::serialize(candidate(evidence));
        // The division leaves at most 49 bytes over, and JSON allows white space after the value.
        // The test makes sure resize can only pad, never cut the closing braces.
        if (text.size() <= std::size_t(MorningContract::replyBudget))
            text.resize(std::size_t(MorningContract::replyBudget), ' ');
        bytes = QByteArray::fromStdString(text);
        // validate() returns something that tests true when it has a failure to report, so a true
        // result here means the candidate was refused.
        if (text.size() != std::size_t(MorningContract::replyBudget) || MorningContract::validate(bytes, schema))
            std::abort(); // the benchmark must time an accepted candidate
    }
};

// Built on the first call and then shared, so both benchmarks work on identical bytes whichever of
// them runs first.
const Fixture& fixture()
{
    static const Fixture made;
    return made;
}

void BM_ParseCandidate(benchmark::State& state)
{
    // Fetched before the loop, so building the fixture is not part of the measured time.
    const auto& f = fixture();
    for (auto _ : state) {
        // The view reads the fixture's bytes in place, without a copy. The result is destroyed
        // within the iteration, so releasing it is part of the parse time.
        auto parsed = json::parse(std::string_view(f.bytes.constData(), std::size_t(f.bytes.size())));
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.bytes.size()));
}
BENCHMARK(BM_ParseCandidate)->Unit(benchmark::kMicrosecond);

void BM_ValidateCandidate(benchmark::State& state)
{
    const auto& f = fixture();
    for (auto _ : state) {
        // Takes both documents as raw bytes, so whatever reading of the schema the check does is
        // timed in every iteration.
        auto failure = MorningContract::validate(f.bytes, f.schema);
        benchmark::DoNotOptimize(failure);
    }
    // Counts the candidate's bytes but not the schema's, so the rate compares directly with that
    // of BM_ParseCandidate.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.bytes.size()));
}
BENCHMARK(BM_ValidateCandidate)->Unit(benchmark::kMicrosecond);

} // namespace
