/*
 * Checks how a ValidatedBrief is stored, shown and aged, using one sample brief that the tests
 * copy and alter. For storage it covers the round trip through JSON, the order and presence of
 * keys, and a direct writer whose bytes must equal the encoder's. For display it compares the
 * whole Markdown text and the freshness label. All times are offsets from one fixed instant, so no
 * result depends on the clock.
 */
#include "PreparationContract/ValidatedBrief.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarnwick;

namespace {

const Instant generated = Instant::fromUnixSeconds(1741080600); // 2025-03-04T09:30:00Z

// Builds a brief whose parts disagree on purpose. The candidate has its own coverage and
// limitations, which differ from the brief's, so a test can tell which of the two is printed. Some
// owners, dates, links and citations are left out to reach the fallback texts.
ValidatedBrief sample()
{
    BriefCandidate candidate;
    candidate.schema_version = BriefCandidate::schemaVersion;
    candidate.coverage = QStringLiteral("context_backed");
    candidate.summary = {QStringLiteral("Quarterly sync on the launch."), QStringLiteral("suggested"), {QStringLiteral("event")}};
    candidate.context = {{QStringLiteral("Budget approved"), QStringLiteral("recorded"), {QStringLiteral("doc-1"), QStringLiteral("event")}},
                         {QStringLiteral("Timeline slipped"), QStringLiteral("unknown"), {}}};
    candidate.actions = {{QStringLiteral("Send deck"), QStringLiteral("Ana"), QStringLiteral("open"), QStringLiteral("2025-03-01"), {QStringLiteral("doc-1")}},
                         {QStringLiteral("Book room"), std::nullopt, QStringLiteral("unknown"), std::nullopt, {QStringLiteral("event")}}};
    candidate.questions = {{QStringLiteral("Who signs off?"), QStringLiteral("suggested"), {QStringLiteral("event")}}};
    candidate.limitations = {QStringLiteral("Candidate's own")};
    candidate.sources = {{QStringLiteral("doc-1"), QStringLiteral("drive"), QStringLiteral("Plan"), QStringLiteral("https://docs.example.com/plan"),
                          QStringLiteral("2025-03-01")},
                         {QStringLiteral("event"), QStringLiteral("calendar"), QStringLiteral("Sync"), std::nullopt, std::nullopt},
                         {QStringLiteral("doc-2"), QStringLiteral("drive"), QStringLiteral("Notes"), QStringLiteral("https://docs.example.com/n"),
                          std::nullopt}};
    EvidenceLedger ledger;
    // Only the first source's link is listed here. The third source comes from drive too, but its
    // link is missing, and the Markdown test expects it to be marked as unverified.
    ledger.observedURLs = {QStringLiteral("https://docs.example.com/plan")};
    ledger.observedSourceIDs = {QStringLiteral("calendar"), QStringLiteral("drive")};
    return {
        .evidence = ledger,
        .participation = Participation::owner,
        .candidate = candidate,
        .observedCitationIDs = {QStringLiteral("event"), QStringLiteral("doc-1")},
        .limitations = {QStringLiteral("A first limitation."), QStringLiteral("Second.")},
        .coverage = QStringLiteral("partial"),
        .generatedAt = generated,
        .provider = PrepAssistant::claude,
        .model = QStringLiteral("Runtime default"),
        .sessionID = QStringLiteral("session-7"),
        .cacheKey = QStringLiteral("abc"),
        .expiresAt = generated + ValidatedBrief::validitySeconds,
    };
}

} // namespace

TEST(ValidatedBrief, JsonRoundTripLeavesOutAbsentValuesAndReadsNullAsAbsent)
{
    const auto full = sample();
    EXPECT_EQ(*json::decode<ValidatedBrief>(*json::encode(full)), full);

    // With the three optional members reset, the keys must vanish from the object rather than be
    // written as null. Reading is more lenient: a null in their place gives the same brief as a
    // missing key.
    auto bare = full;
    bare.evidence.reset();
    bare.participation.reset();
    bare.sessionID.reset();
    const auto value = json::toValue(bare);
    for (const char* key : {"evidence", "participation", "sessionID"})
        EXPECT_FALSE(value.contains(key)) << key;
    EXPECT_EQ(*json::fromValue<ValidatedBrief>(value), bare);

    auto nulls = value;
    for (const char* key : {"evidence", "participation", "sessionID"})
        nulls[key] = nullptr;
    EXPECT_EQ(*json::fromValue<ValidatedBrief>(nulls), bare);

    // The keys are collected in the order the object yields them and compared as a list, so moving
    // a member fails here even if its value still round-trips. The expected order is not
    // alphabetical, so the JSON object must not sort its keys.
    const auto written = json::toValue(full);
    std::vector<std::string> keys;
    for (const auto& [key, _] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"evidence", "participation", "candidate", "observedCitationIDs", "limitations", "coverage",
                                               "generatedAt", "provider", "model", "sessionID", "cacheKey", "expiresAt"}));
    EXPECT_EQ(written.at("provider"), "claude");
    EXPECT_EQ(written.at("participation"), "owner");
    // These nine keys and the three optional ones make up the twelve listed above. Each is erased
    // from the bare value, which has just been shown to decode, so the missing key is the sole
    // cause of the refusal.
    for (const char* key : {"candidate", "observedCitationIDs", "limitations", "coverage", "generatedAt", "provider", "model", "cacheKey", "expiresAt"}) {
        auto without = value;
        without.erase(key);
        EXPECT_FALSE(json::fromValue<ValidatedBrief>(without)) << key;
    }
}

// The prep cache keys and seals the written bytes; they must stay those of
// the encoder, or briefs cached by another copy would no longer match.
TEST(ValidatedBrief, WritingStraightToBytesGivesTheEncodedText)
{
    auto full = sample();
    // These strings hold the characters where two JSON writers tend to differ: quotes, backslash,
    // slash, tab, newline, another control character, DEL, two- and three-byte UTF-8, a character
    // that needs a surrogate pair in UTF-16, and a null QString.
    full.limitations = {QStringLiteral("say \"hi\" \\ a/b"), QStringLiteral("tab\tline\n") + QChar(0x01) + QChar(0x7f),
        QStringLiteral("caf\u00e9 \u2014 ") + QString::fromUcs4(U"\U0001F4C5"), QString()};
    full.observedCitationIDs.insert(QStringLiteral("doc/\u00e9"));
    // A quarter of a second is exact in binary, so both writers receive a fractional number
    // without rounding noise and must print it alike.
    full.generatedAt = Instant{736680600.25};
    // The second brief covers the opposite shape: no optional members and empty collections, where
    // a stray or missing comma would show.
    auto bare = full;
    bare.evidence.reset();
    bare.participation.reset();
    bare.sessionID.reset();
    bare.observedCitationIDs.clear();
    bare.limitations.clear();
    for (const auto& brief : {full, bare}) {
        const auto written = json::Codec<ValidatedBrief>::write(brief);
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, *json::encode(brief));
    }

    // A number that is not finite, at the top or nested, writes nothing.
    auto infinite = bare;
    infinite.expiresAt = Instant{std::numeric_limits<double>::infinity()};
    auto nested = full;
    // The NaN sits inside an excerpt within the evidence, so the direct writer has to pass a
    // failure up from nested values instead of testing only its own numbers. JSON has no way to
    // write NaN or infinity.
    nested.evidence->recordExcerpts = {{.sourceID = QStringLiteral("drive"), .url = QStringLiteral("https://docs.example.com/plan"),
        .text = QStringLiteral("Plan"), .updatedAt = Instant{std::numeric_limits<double>::quiet_NaN()}}};
    for (const auto& brief : {infinite, nested}) {
        EXPECT_FALSE(json::encode(brief));
        EXPECT_FALSE(json::Codec<ValidatedBrief>::write(brief));
    }
}

TEST(ValidatedBrief, MarkdownIsWrittenByteForByte)
{
    // The header and the Missing context section use the brief's own coverage and limitations, not
    // the candidate's. An item without citations keeps the space after its bracket, and a section
    // without items keeps its heading above an empty body. A missing owner, date or link is
    // replaced by a fixed phrase. The date given with the first action is not printed.
    const QString expected = QStringLiteral(
        "# Meeting prep\n\n"
        "Claude \u00B7 2025-03-04T09:30:00Z \u00B7 partial\n\n"
        "## Summary\nQuarterly sync on the launch.\n\n"
        "## Since last time\n- Budget approved [recorded] doc-1, event\n- Timeline slipped [unknown] \n\n"
        "## Actions to confirm\n- Send deck \u00B7 open \u00B7 Ana \u00B7 doc-1\n- Book room \u00B7 unknown \u00B7 Owner unknown \u00B7 event\n\n"
        "## Suggested talking points\n\n\n"
        "## Suggested questions\n- Who signs off? [suggested] event\n\n"
        "## Missing context\nA first limitation.\nSecond.\n\n"
        "## Sources\n"
        "- Plan \u00B7 2025-03-01 \u00B7 https://docs.example.com/plan \u00B7 Observed source\n"
        "- Sync \u00B7 Date unknown \u00B7 Selected calendar/local input \u00B7 Observed source\n"
        "- Notes \u00B7 Date unknown \u00B7 https://docs.example.com/n \u00B7 Unverified source link");
    EXPECT_EQ(sample().markdown(), expected);

    auto codex = sample();
    codex.provider = PrepAssistant::codex;
    // Rounding to the nearest second would print 09:30:01, so the expected 09:30:00 shows that the
    // fraction is cut off.
    codex.generatedAt = generated + 0.75; // whole seconds only
    EXPECT_TRUE(codex.markdown().startsWith(QStringLiteral("# Meeting prep\n\nOpenAI Codex \u00B7 2025-03-04T09:30:00Z \u00B7 partial\n\n")));
}

TEST(ValidatedBrief, GoesStaleAfterHalfAnHour)
{
    const auto brief = sample();
    EXPECT_EQ(brief.freshness(generated), QStringLiteral("Prepared recently"));
    // The limit itself still counts as recent: exactly 1800 seconds passes, and one millisecond
    // more turns the label. The comparison must therefore keep fractions of a second.
    EXPECT_EQ(brief.freshness(generated + 1800), QStringLiteral("Prepared recently"));
    EXPECT_EQ(brief.freshness(generated + 1800.001), QStringLiteral("Potentially outdated \u00B7 refresh explicitly"));
}
