/*
 * Checks the candidate as a value: its JSON form, its equality and the header of a new run. The
 * helpers go from candidate to canonical text, from text to a JSON tree that a test can damage,
 * and from the tree back through the reader. That last step skips MorningCandidate::decode(), so
 * the byte budget and the count of top-level members play no part here. Equality and hash are
 * compared side by side because they follow different rules: equality looks at meaning, the hash
 * at bytes.
 */
#include "MorningBrief/MorningCandidate.h"

#include "MorningFixtures.h"
#include "Support/Json.h"
#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

std::string candidateText(const MorningCandidate& candidate)
{
    return MorningCandidate::encode(candidate).value();
}

json::Value candidateTree(const MorningCandidate& candidate)
{
    return json::parse(candidateText(candidate)).value();
}

Result<MorningCandidate, json::DecodeError> readCandidate(const json::Value& value)
{
    return json::fromValue<MorningCandidate>(value);
}

} // namespace

TEST(MorningCandidate, WrittenAndReadBackItIsEqualAndWritesTheSameBytes)
{
    auto candidate = morningCandidate();
    // The numbers cover a whole one, a fraction without an exact binary form and one far beyond
    // the integer range. Each must be written so that it reads back as the same value, or the
    // second encoding would differ from the first.
    candidate.extensions = {{QStringLiteral("score"), MorningJSON::number(1)},
        {QStringLiteral("ratio"), MorningJSON::number(0.1)},
        {QStringLiteral("big"), MorningJSON::number(1e300)},
        {QStringLiteral("nested"), MorningJSON::object({{QStringLiteral("list"), MorningJSON::array({MorningJSON::boolean(true), MorningJSON::null(), MorningJSON::string(QStringLiteral("a/b"))})}})}};
    candidate.run.comparison_cutoff = QStringLiteral("2025-01-05T07:30:00Z");
    candidate.claims[0].extensions = {{QStringLiteral("weight"), MorningJSON::number(2.0)}};

    const std::string first = candidateText(candidate);
    const auto read = json::decode<MorningCandidate>(first);
    ASSERT_TRUE(read.hasValue()) << read.error().description().toStdString();
    EXPECT_EQ(read.value(), candidate);
    EXPECT_EQ(candidateText(read.value()), first);
}

TEST(MorningCandidate, ReadingRequiresEveryNonOptionalMemberWithItsKind)
{
    struct Case {
        const char* name;
        std::function<void(json::Value&)> change;
        bool reads;
    };
    // The reader checks presence and kind, not meaning. A whole number may be written 2.0, but
    // 1.5, true and text are refused where an integer is expected. Null is accepted for an
    // optional member and refused for a required one. The unknown section "weather" is read
    // without complaint; validate() rejects such a value later.
    const Case cases[] = {
        {"a run without extensions", [](json::Value& v) { v["run"].erase("extensions"); }, false},
        {"a run with null extensions", [](json::Value& v) { v["run"]["extensions"] = nullptr; }, false},
        {"a null required text", [](json::Value& v) { v["sources"][0]["title"] = nullptr; }, false},
        {"a missing list", [](json::Value& v) { v["sources"][0].erase("limitations"); }, false},
        {"a compact item without compact claim list", [](json::Value& v) { v["items"][2].erase("compact_claim_revision_ids"); }, false},
        {"a version written as text", [](json::Value& v) { v["schema_version"] = "1"; }, false},
        {"a truth value as a number", [](json::Value& v) { v["items"][0]["include_in_compact"] = 1; }, false},
        {"a revision with a fraction", [](json::Value& v) { v["claims"][0]["revision"] = 1.5; }, false},
        {"a revision of true", [](json::Value& v) { v["claims"][0]["revision"] = true; }, false},
        {"a revision written 2.0", [](json::Value& v) { v["claims"][0]["revision"] = 2.0; }, true},
        {"an unknown member of a source", [](json::Value& v) { v["sources"][0]["colour"] = "red"; }, true},
        {"a null optional text", [](json::Value& v) { v["items"][0]["uncertainty"] = nullptr; }, true},
        {"an unknown section value", [](json::Value& v) { v["items"][0]["section"] = "weather"; }, true},
    };
    for (const auto& c : cases) {
        // The tree is rebuilt for each case, so one case's damage cannot carry over into the next.
        json::Value value = candidateTree(morningCandidate());
        c.change(value);
        EXPECT_EQ(readCandidate(value).hasValue(), c.reads) << c.name;
    }
}

TEST(MorningCandidate, ANullLinkReadsAsNoLinkAndIsLeftOutWhenWritten)
{
    json::Value value = candidateTree(morningCandidate());
    value["sources"][0]["url"] = nullptr;
    const auto candidate = readCandidate(value);
    ASSERT_TRUE(candidate.hasValue());
    EXPECT_EQ(candidate->sources[0].url, std::nullopt);
    // Null and absent are the same on reading, and the canonical text has one spelling for them:
    // the key is left out. Otherwise two equal candidates could hash apart. contractData() is the
    // form that writes the null.
    EXPECT_FALSE(candidateTree(*candidate)["sources"][0].contains("url"));
}

TEST(MorningCandidate, AnItemLeftOutOfTheCompactViewNeedsNoCompactText)
{
    const auto candidate = morningCandidate();
    const auto& item = candidate.items[2];
    ASSERT_FALSE(item.include_in_compact);
    const auto written = candidateTree(candidate)["items"][2];
    EXPECT_FALSE(written.contains("compact_text"));
    // The optional text disappears when absent, but the list is a required member and is written
    // even when empty; without it the item could not be read back.
    EXPECT_EQ(written["compact_claim_revision_ids"], json::Value::array());
    EXPECT_EQ(readCandidate(candidateTree(candidate))->items[2], item);
}

TEST(MorningCandidate, CanonicalFormSortsKeysAndLeavesSlashesPlain)
{
    auto candidate = morningCandidate();
    // Inserted as b, then a, to show that the sorting also reaches the keys of extensions. The
    // number 1 must be written without a decimal point.
    candidate.extensions = {{QStringLiteral("b"), MorningJSON::number(1)}, {QStringLiteral("a"), MorningJSON::string(QStringLiteral("x/y"))}};
    const std::string bytes = candidateText(candidate);
    EXPECT_NE(bytes.find(R"(,"extensions":{"a":"x/y","b":1},"items":[)"), std::string::npos);
    EXPECT_EQ(bytes.find("\\/"), std::string::npos);
    EXPECT_TRUE(bytes.starts_with(R"({"claims":[)"));
    EXPECT_NE(bytes.find(R"("url":"https://linear.app/example/issue/LIN-42")"), std::string::npos);
}

TEST(MorningCandidate, TheOrderOfClaimsIsPartOfEqualityAndTheHash)
{
    const auto candidate = morningCandidate();
    auto reordered = candidate;
    // Claims are compared as a sequence, so the same claims in another order make a different
    // candidate. The evidence hash covers the sources alone and therefore stays equal.
    std::swap(reordered.claims[0], reordered.claims[2]);
    EXPECT_NE(reordered, candidate);
    EXPECT_NE(reordered.hash().value(), candidate.hash().value());
    EXPECT_EQ(reordered.evidenceHash().value(), candidate.evidenceHash().value());
}

TEST(MorningCandidate, CanonicallyEquivalentTextsAreEqualThoughTheyHashApart)
{
    auto composed = morningCandidate();
    composed.claims[0].statement = QStringLiteral("Caf\u00e9 launch on Wednesday.");
    auto decomposed = composed;
    // The same visible word with e and a combining accent instead of one precomposed letter. In
    // UTF-8 the letter takes two bytes and the pair three, so the digests differ although the
    // texts count as equal.
    decomposed.claims[0].statement = QStringLiteral("Cafe\u0301 launch on Wednesday.");
    EXPECT_EQ(composed, decomposed);
    EXPECT_NE(composed.hash().value(), decomposed.hash().value());

    // Zero and negative zero are equal as numbers. False is not, even though it would convert to
    // 0: the kind of a value is part of the comparison.
    decomposed.claims[0].extensions = {{QStringLiteral("k"), MorningJSON::number(-0.0)}};
    composed.claims[0].extensions = {{QStringLiteral("k"), MorningJSON::number(0)}};
    EXPECT_EQ(composed, decomposed);
    composed.claims[0].extensions = {{QStringLiteral("k"), MorningJSON::boolean(false)}};
    EXPECT_NE(composed, decomposed);
}

TEST(MorningCandidate, ANewRunHeaderCopiesItsInputsAndDrawsTwoFreshIdentifiers)
{
    const MorningPromptVersion prompt = morningPrompt();
    // The extra 0.75 s must be dropped, not rounded up to 07:30:01. Validation refuses timestamps
    // with fractional seconds, so a header that kept them could not pass.
    const Instant at = Instant::fromUnixSeconds(1736148600.75); // 2025-01-06T07:30:00.75Z
    const auto run = MorningCandidate::Run::make(morningProfileID, QStringLiteral("2025-01-06"), QStringLiteral("Europe/London"), prompt, at);

    EXPECT_TRUE(isUuidText(run.run_id));
    EXPECT_EQ(run.run_id, run.run_id.toUpper());
    EXPECT_TRUE(isUuidText(run.generation_token));
    EXPECT_EQ(run.generation_token, run.generation_token.toUpper());
    EXPECT_NE(run.run_id, run.generation_token);
    EXPECT_EQ(run.profile_id, morningProfileID);
    EXPECT_EQ(run.target_date, QStringLiteral("2025-01-06"));
    EXPECT_EQ(run.timezone, QStringLiteral("Europe/London"));
    EXPECT_EQ(run.mode, QStringLiteral("current_day"));
    EXPECT_EQ(run.started_at, QStringLiteral("2025-01-06T07:30:00Z"));
    // A new header starts with the cut-off and the generation time equal to the start, an order
    // that validation accepts.
    EXPECT_EQ(run.evidence_cutoff, run.started_at);
    EXPECT_EQ(run.generated_at, run.started_at);
    EXPECT_EQ(run.comparison_cutoff, std::nullopt);
    EXPECT_EQ(run.prompt_version_id, QStringLiteral("0B8E6C2D-1F4A-4E3B-8C5D-6A7B8C9D0E1F"));
    EXPECT_EQ(run.prompt_sha256, prompt.hash());
    EXPECT_TRUE(run.extensions.empty());

    // The same five inputs again: only the two drawn identifiers can make this header differ from
    // the first.
    const auto twin = MorningCandidate::Run::make(morningProfileID, QStringLiteral("2025-01-06"), QStringLiteral("Europe/London"), prompt, at);
    EXPECT_NE(twin.run_id, run.run_id);
    EXPECT_NE(twin.generation_token, run.generation_token);
    EXPECT_NE(twin, run);
}
