/*
 * Checks how a candidate arrives from an answer's bytes and how its sources are tied to captured
 * evidence. decode() has two ways to fail: a MorningFailure for an answer of the wrong size or
 * shape, and a json::DecodeError passed on from the reader, which the helpers below tell apart.
 * The hash tests pin which bytes are digested, and the contractData test pins the form that writes
 * absent members as null. observedSources() turns a ledger into sources, and
 * groundObservedSources() then compares a candidate's sources with such records, replacing or
 * appending where needed.
 */
#include "MorningBrief/MorningCandidate.h"

#include "MorningFixtures.h"
#include "PreparationContract/PrepContract.h"
#include "Support/Json.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const MorningFailure unsupportedAnswer{QStringLiteral("The assistant returned an unsupported or oversized candidate.")};

QByteArray answerBytes(const std::string& text) { return QByteArray::fromStdString(text); }

QByteArray canonicalAnswer(const MorningCandidate& candidate) { return answerBytes(MorningCandidate::encode(candidate).value()); }

// Gives nullopt both for a successful decode and for a reader error, so comparing the result with
// a MorningFailure fails the test in either case instead of confusing the two kinds of error.
std::optional<MorningFailure> decodeFailure(const Result<MorningCandidate, MorningCandidate::DecodeError>& result)
{
    if (result)
        return std::nullopt;
    if (const auto* failure = std::get_if<MorningFailure>(&result.error().error))
        return *failure;
    return std::nullopt;
}

// The counterpart of decodeFailure: true only when decoding failed and the error came from the
// JSON reader. The check for failure comes first because error() is read only from a failed
// result.
bool failedInReader(const Result<MorningCandidate, MorningCandidate::DecodeError>& result)
{
    return !result && std::holds_alternative<json::DecodeError>(result.error().error);
}

EvidenceLedger::RecordExcerpt recordExcerpt(const QString& sourceID, const QString& url, const QString& text,
                                      std::optional<QString> title = std::nullopt, std::optional<Instant> updatedAt = std::nullopt)
{
    return EvidenceLedger::RecordExcerpt{.sourceID = sourceID, .url = url, .text = text, .title = std::move(title),
        .updatedAt = updatedAt, .connectedAccount = std::nullopt};
}

// Builds a consistent ledger, in which the id and link of each excerpt are also marked as
// observed. Tests that need an excerpt without that backing remove the mark afterwards. The sets
// are filled before the records are moved, since the loop still reads them.
EvidenceLedger ledgerOf(std::vector<EvidenceLedger::RecordExcerpt> records)
{
    EvidenceLedger ledger;
    for (const auto& record : records) {
        ledger.observedSourceIDs.insert(record.sourceID);
        ledger.observedURLs.insert(record.url);
    }
    ledger.recordExcerpts = std::move(records);
    return ledger;
}

const QString slackURL = QStringLiteral("https://example.slack.com/archives/C01/p1");
const QString slackText = QStringLiteral("Priya: the pilot goes out on Wednesday.");
const Instant observedAt = Instant::fromUnixSeconds(1736148630); // 2025-01-06T07:30:30Z
const Instant updated = Instant::fromUnixSeconds(1736092800);    // 2025-01-05T16:00:00Z

} // namespace

TEST(MorningCandidateDecode, ReadsAnAnswerUpToItsBudgetAndRefusesOneByteMore)
{
    const QByteArray answer = canonicalAnswer(morningCandidate());
    // JSON allows whitespace after the value, so trailing spaces raise the byte count without
    // changing the content. The budget is 98,304 bytes, 96 times 1024. If the fixture ever outgrew
    // it, no padding would be added and the size assertion below would stop the test.
    QByteArray padded = answer + QByteArray(98'304 - answer.size(), ' ');
    ASSERT_EQ(padded.size(), 98'304);
    const auto read = MorningCandidate::decode(padded);
    ASSERT_TRUE(read.hasValue()) << read.error().description().toStdString();
    EXPECT_EQ(read.value(), morningCandidate());

    // One more space makes 98,305 bytes. The text is still valid JSON with the same content, so
    // the size alone causes the refusal.
    padded.append(' ');
    EXPECT_EQ(decodeFailure(MorningCandidate::decode(padded)), unsupportedAnswer);
}

TEST(MorningCandidateDecode, AcceptsExactlyTheNineTopLevelMembers)
{
    auto value = json::parse(canonicalAnswer(morningCandidate()).toStdString()).value();
    // Copied before any change, so that the extra member and the missing one are tried separately:
    // ten members in one case, eight in the other.
    auto tenth = value;
    tenth["notes"] = "extra";
    EXPECT_EQ(decodeFailure(MorningCandidate::decode(answerBytes(tenth.dump()))), unsupportedAnswer);
    auto missing = value;
    missing.erase("extensions");
    EXPECT_EQ(decodeFailure(MorningCandidate::decode(answerBytes(missing.dump()))), unsupportedAnswer);
    // An empty array is well-formed JSON but has no members, and it gets the same failure as a
    // wrong member count. A bare string, in the next test, is left to the reader instead.
    EXPECT_EQ(decodeFailure(MorningCandidate::decode("[]")), unsupportedAnswer);
}

TEST(MorningCandidateDecode, PassesSyntaxAndFieldErrorsOnAsTheReaderGaveThem)
{
    EXPECT_TRUE(failedInReader(MorningCandidate::decode("{\"schema_version\":")));
    EXPECT_TRUE(failedInReader(MorningCandidate::decode("\"candidate\"")));
    auto value = json::parse(canonicalAnswer(morningCandidate()).toStdString()).value();
    // The run keeps its place among the nine top-level members, so the shape check passes and the
    // reader meets the gap one level down. Its error must keep the full path, run.extensions, for
    // the fault to be located.
    value["run"].erase("extensions");
    const auto result = MorningCandidate::decode(answerBytes(value.dump()));
    ASSERT_TRUE(failedInReader(result));
    EXPECT_EQ(std::get<json::DecodeError>(result.error().error).path, "run.extensions");
}

TEST(MorningCandidateHash, IgnoresKeyOrderAndSlashEscapesButNotTheOrderOfSources)
{
    const MorningCandidate candidate = morningCandidate();
    auto value = json::parse(canonicalAnswer(candidate).toStdString()).value();
    // The declared order differs from the sorted one, and the escaped form
    // spells every "/" as "\/".
    const std::string declared = json::serialize(value).value();
    const std::string escaped = json::serialize(value, json::EncodeOptions{.slashes = json::SlashStyle::Escaped}).value();
    // Guards the loop below: without a slash somewhere in the fixture, both texts would be
    // identical and the escaped form would go untested.
    ASSERT_NE(declared, escaped);
    for (const auto& text : {declared, escaped}) {
        const auto read = MorningCandidate::decode(answerBytes(text));
        ASSERT_TRUE(read.hasValue());
        EXPECT_EQ(read->hash().value(), candidate.hash().value());
    }

    // The hash is the digest of the canonical encoding, not of the bytes that were received; this
    // is why differently escaped answers hash alike. The evidence hash digests the encoded source
    // list by itself, so a change elsewhere in the candidate leaves it alone.
    EXPECT_EQ(candidate.hash().value(), PrepContract::digest(canonicalAnswer(candidate)));
    EXPECT_EQ(candidate.evidenceHash().value(), PrepContract::digest(answerBytes(MorningCandidate::encode(candidate.sources).value())));

    auto reordered = candidate;
    // Both hashes keep array order. Swapping the first and third source changes the list's bytes
    // and, through them, the bytes of the whole candidate.
    std::swap(reordered.sources[0], reordered.sources[2]);
    EXPECT_NE(reordered.hash().value(), candidate.hash().value());
    EXPECT_NE(reordered.evidenceHash().value(), candidate.evidenceHash().value());
}

TEST(MorningCandidateContractData, SpellsOutEveryAbsentOptionalMemberAsNull)
{
    const MorningCandidate candidate = morningCandidate();
    const auto data = candidate.contractData();
    ASSERT_TRUE(data.hasValue());
    const auto value = json::parse(data->toStdString()).value();

    // The ordinary encoding leaves an absent optional member out, whereas contractData() writes
    // the key with null. The checks cover the run, a source, a claim, the date inside it and an
    // item, because the nulls must also reach nested objects.
    EXPECT_TRUE(value["run"]["comparison_cutoff"].is_null());
    EXPECT_TRUE(value["sources"][2]["url"].is_null());
    EXPECT_TRUE(value["sources"][0]["locator"].is_null());
    EXPECT_EQ(value["sources"][0]["url"], "https://example.slack.com/archives/C01/p1736100000");
    EXPECT_TRUE(value["claims"][0]["superseded_by"].is_null());
    EXPECT_TRUE(value["claims"][0]["lifecycle_reason"].is_null());
    EXPECT_EQ(value["claims"][0]["date"]["exact_value"], "2025-01-08");
    for (const char* key : {"label", "lower_bound", "upper_bound"})
        EXPECT_TRUE(value["claims"][0]["date"][key].is_null()) << key;
    EXPECT_TRUE(value["items"][2]["compact_text"].is_null());
    EXPECT_TRUE(value["items"][0]["meeting_occurrence_id"].is_null());
    EXPECT_EQ(value["items"][2]["uncertainty"], "The agenda was not shared.");
    EXPECT_EQ(value["coverage"][0]["checkpoint_after"], "cursor-140");

    // Sorted keys, slashes escaped, and nothing but the nulls added.
    EXPECT_TRUE(data->startsWith(R"({"claims":[)"));
    EXPECT_TRUE(data->contains(R"("url":"https:\/\/linear.app\/example\/issue\/LIN-42")"));
    // Reading the contract form back gives an equal candidate, so the added nulls and escaped
    // slashes change the spelling but not the meaning.
    const auto read = MorningCandidate::decode(*data);
    ASSERT_TRUE(read.hasValue());
    EXPECT_EQ(read.value(), candidate);
}

TEST(MorningCandidateObservedSources, BuildsOneSourcePerRecordFromWhatWasRead)
{
    const auto ledger = ledgerOf({recordExcerpt(QStringLiteral("slack"), slackURL, slackText, QStringLiteral("#launch"), updated)});
    const auto sources = MorningCandidate::observedSources(ledger, QStringLiteral("work@example.com"), observedAt);
    ASSERT_EQ(sources.size(), 1u);
    const auto& source = sources[0];
    // The identity covers the system, the link and the text, joined by line feeds. A changed
    // excerpt at the same link therefore gets a new source id, while native_id, a digest of the
    // link alone, stays the same.
    const QString key = PrepContract::digest((QStringLiteral("slack\n") + slackURL + u'\n' + slackText).toUtf8());
    EXPECT_EQ(source.source_id, QStringLiteral("observed-") + key);
    EXPECT_EQ(source.system, QStringLiteral("slack"));
    EXPECT_EQ(source.account_scope, QStringLiteral("work@example.com"));
    EXPECT_EQ(source.native_id, PrepContract::digest(slackURL.toUtf8()));
    EXPECT_EQ(source.origin_id, source.native_id);
    EXPECT_EQ(source.title, QStringLiteral("#launch"));
    EXPECT_EQ(source.url, slackURL);
    // The version comes from the record's own update time, while the two observation times below
    // come from the observedAt argument. Here they are 15 and a half hours apart, so a mix-up
    // would show.
    EXPECT_EQ(source.source_version_at, QStringLiteral("2025-01-05T16:00:00Z"));
    EXPECT_EQ(source.first_observed_at, QStringLiteral("2025-01-06T07:30:30Z"));
    EXPECT_EQ(source.last_verified_at, QStringLiteral("2025-01-06T07:30:30Z"));
    EXPECT_EQ(source.fingerprint, PrepContract::digest(slackText.toUtf8()));
    EXPECT_EQ(source.evidence_text, slackText);
    EXPECT_EQ(source.evidence_text_kind, QStringLiteral("excerpt"));
    EXPECT_EQ(source.locator, std::nullopt);
    EXPECT_EQ(source.limitations, QStringList{QStringLiteral("Bounded observed excerpt; full source coverage is not established.")});
    EXPECT_TRUE(source.extensions.empty());
}

TEST(MorningCandidateObservedSources, AGroupOfRepeatedRecordsGivesOneSourceWithWhatTheyAgreeOn)
{
    const QString longTitle(250, u't');
    struct Case {
        const char* name;
        std::vector<EvidenceLedger::RecordExcerpt> records;
        QString title;
        std::optional<QString> version;
    };
    // Titles and update times are merged by different rules. A record without a title is ignored
    // if the others agree, but one record without an update time is enough to drop the version.
    // Two different titles fall back to "Source excerpt", two different times to no version, and
    // neither affects the other. A title is cut to 200 characters, so 250 become 200.
    const Case cases[] = {
        {"three agreeing records",
         {recordExcerpt("slack", slackURL, slackText, "#launch", updated), recordExcerpt("slack", slackURL, slackText, "#launch", updated),
          recordExcerpt("slack", slackURL, slackText, "#launch", updated)},
         "#launch", QStringLiteral("2025-01-05T16:00:00Z")},
        {"one without an update time",
         {recordExcerpt("slack", slackURL, slackText, "#launch", updated), recordExcerpt("slack", slackURL, slackText, std::nullopt, std::nullopt),
          recordExcerpt("slack", slackURL, slackText, "#launch", updated)},
         "#launch", std::nullopt},
        {"two update times", {recordExcerpt("slack", slackURL, slackText, std::nullopt, updated), recordExcerpt("slack", slackURL, slackText, std::nullopt, updated + 60)},
         "Source excerpt", std::nullopt},
        {"two titles", {recordExcerpt("slack", slackURL, slackText, "#launch", updated), recordExcerpt("slack", slackURL, slackText, "#release", updated)},
         "Source excerpt", QStringLiteral("2025-01-05T16:00:00Z")},
        {"a title of 250 characters", {recordExcerpt("slack", slackURL, slackText, longTitle, std::nullopt)}, QString(200, u't'), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto sources = MorningCandidate::observedSources(ledgerOf(c.records), "work", observedAt);
        // Three records with the same source, link and text must collapse into one source; the
        // assertion also protects the index used below.
        ASSERT_EQ(sources.size(), 1u) << c.name;
        EXPECT_EQ(sources[0].title, c.title) << c.name;
        EXPECT_EQ(sources[0].source_version_at, c.version) << c.name;
    }
}

TEST(MorningCandidateObservedSources, SkipsRecordsThatAreNotTheLedgersOneOriginalExcerpt)
{
    const QString linearURL = QStringLiteral("https://linear.app/example/issue/LIN-7");
    // Two texts for the same source and link leave no single original, so both Slack records are
    // dropped rather than one being picked. Only the Linear record remains usable.
    auto ledger = ledgerOf({recordExcerpt("slack", slackURL, slackText), recordExcerpt("slack", slackURL, QStringLiteral("Another text.")),
                            recordExcerpt("linear", linearURL, QStringLiteral("LIN-7 is open.")),
                            recordExcerpt("notion", QStringLiteral("https://notion.so/p"), QStringLiteral("Unobserved."))});
    // The link stays in observedURLs, so the Notion record fails on its unobserved source id
    // alone.
    ledger.observedSourceIDs.erase(QStringLiteral("notion"));
    const auto sources = MorningCandidate::observedSources(ledger, "work", observedAt);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].url, linearURL);

    EXPECT_TRUE(MorningCandidate::observedSources(EvidenceLedger{}, "work", observedAt).empty());
}

TEST(MorningCandidateGrounding, HoldsCitedSourcesToWhatWasCaptured)
{
    const MorningCandidate fixture = morningCandidate();
    const std::vector<MorningCandidate::Source> observed{fixture.sources[0]};
    // The stored copy differs from the candidate's in its title, which makes it visible below
    // whether the stored version replaced the candidate's own.
    auto historicalLinear = fixture.sources[1];
    historicalLinear.title = QStringLiteral("LIN-42 as first stored");
    const std::vector<MorningCandidate::Source> historical{historicalLinear};

    auto grounded = fixture;
    // Grounding edits the candidate in place and returns nullopt on success. The Slack source
    // equals its observed record and stays; the Linear source takes over the stored version, title
    // included.
    EXPECT_EQ(grounded.groundObservedSources(observed, historical), std::nullopt);
    EXPECT_EQ(grounded.sources[0], fixture.sources[0]);
    EXPECT_EQ(grounded.sources[1], historicalLinear);
    EXPECT_EQ(grounded.sources[2], fixture.sources[2]); // the calendar needs no record
    EXPECT_EQ(grounded.sources.size(), 3u);

    auto changed = fixture;
    // An observed record is not copied over the candidate's version as a stored one is: any
    // difference from it, here the title, is reported as a changed snapshot.
    changed.sources[0].title = QStringLiteral("Edited");
    EXPECT_EQ(changed.groundObservedSources(observed, historical), MorningFailure{QStringLiteral("An immutable source snapshot changed.")});

    auto unknown = fixture;
    // Without the stored records the Linear source matches nothing captured, and unlike the
    // calendar source it cannot do without a record.
    EXPECT_EQ(unknown.groundObservedSources(observed, {}),
              MorningFailure{QStringLiteral("A cited source was not present in the captured evidence.")});
}

TEST(MorningCandidateGrounding, AppendsCitedSourcesTheCandidateLeftOutOnce)
{
    MorningCandidate candidate = morningCandidate();
    const auto observedOnly = morningSource("observed-1", "slack", "Seen in this run.", QStringLiteral("https://example.slack.com/x"));
    const auto historicalOnly = morningSource("history-1", "notion", "Stored earlier.", QStringLiteral("https://notion.so/y"));
    candidate.claims[0].source_ids.append(QStringLiteral("history-1"));
    // history-1 is now cited by two claims, once as support and once as contradiction, but may be
    // appended only once. No record exists for "nowhere": grounding passes over it, and validate()
    // is what refuses a claim that cites an unknown source.
    candidate.claims[1].contradicting_source_ids = {QStringLiteral("observed-1"), QStringLiteral("history-1"), QStringLiteral("nowhere")};

    // The fixture's Slack and Linear sources are listed too, since grounding would otherwise fail
    // on them before the appending could be seen. The result is the fixture's three sources plus
    // the two cited ones, five in total.
    std::vector<MorningCandidate::Source> observed{candidate.sources[0], candidate.sources[1], observedOnly};
    EXPECT_EQ(candidate.groundObservedSources(observed, {historicalOnly}), std::nullopt);
    ASSERT_EQ(candidate.sources.size(), 5u);
    EXPECT_EQ(candidate.sources[3], historicalOnly);
    EXPECT_EQ(candidate.sources[4], observedOnly);
}

TEST(MorningCandidateCompactWording, CompactItemsTakeTheirFullWordingAndOthersStayAsTheyAre)
{
    MorningCandidate candidate = morningCandidate();
    // A copy taken beforehand, because the call rewrites the items in place. Wording and claim
    // references must move together: the full text with the references of a shorter one would cite
    // too little. The third item is not part of the compact view and must come out unchanged.
    const auto before = candidate.items;
    candidate.preserveFullWordingInCompactItems();
    EXPECT_EQ(candidate.items[0].compact_text, before[0].full_text);
    EXPECT_EQ(candidate.items[0].compact_claim_revision_ids, before[0].full_claim_revision_ids);
    EXPECT_EQ(candidate.items[1].compact_text, before[1].full_text);
    EXPECT_EQ(candidate.items[2], before[2]);
}
