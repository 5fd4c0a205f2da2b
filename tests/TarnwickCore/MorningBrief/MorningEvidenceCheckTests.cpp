/*
 * Checks that a candidate brief may cite only what its run captured, and that the run's own facts
 * replace those of the writer. A valid candidate and the evidence derived from it form the
 * starting point. Each case damages copies of the two and compares the first problem that
 * MorningEvidenceCheck::check reports. The order of the checks is part of what is tested: a first
 * pass over the sources, a second pass over them, then coverage. The last tests cover stamp, which
 * edits a candidate in place, and the two digests that describe the instructions and the runtime.
 */
#include "MorningBrief/MorningEvidenceCheck.h"

#include "MorningBrief/MorningPrompts.h"
#include "MorningFixtures.h"
#include "PreparationContract/PrepContract.h"
#include "Support/Iso8601.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

using Evidence = MorningEvidenceCheck::Evidence;

const QString evidenceCheckScope = QStringLiteral("work@example.com");
// The capture gives each linked record this update time. A source's version time has to name the
// same second, or the unchanged candidate would fail.
const Instant evidenceCheckUpdated = Iso8601::dateTime(QStringLiteral("2025-01-05T16:00:00Z")).value();

// The brackets keep success from being mistaken for an error sentence.
const std::string evidenceHolds = "(holds)";
// The prefix shows that the problem came as a MeetingContextError and not as a MorningFailure with
// similar words.
const std::string outsideScope = "scope: " + errorDescription(MeetingContextError::scope).toStdString();
// The sentences below are written out in full, so a change of wording has to be made here as well.
const std::string snapshotChanged = "An immutable source snapshot changed. Use a new source revision.";
const std::string calendarMismatch = "Calendar evidence did not match the captured occurrence.";
const std::string citedMismatch = "A cited source did not match the captured evidence. No new brief was saved.";
const std::string identityMismatch = "Source identity did not match its observed URL.";
const std::string timestampUnobserved = "Source timestamp was not observed.";
const std::string traversalClaimed =
    "This adapter cannot certify an exhaustive source traversal. Use partial coverage without checkpoint advancement.";

// Turns the three possible results into one string that a table can hold: no problem, a failure
// with its own sentence, or a context error.
std::string evidenceCheckOutcome(const std::optional<MorningEvidenceCheck::Problem>& problem)
{
    if (!problem)
        return evidenceHolds;
    // get_if returns null when the variant holds the other alternative, so the std::get below is
    // reached only for a MeetingContextError.
    if (const auto* failure = std::get_if<MorningFailure>(&*problem))
        return failure->sentence.toStdString();
    return "scope: " + errorDescription(std::get<MeetingContextError>(*problem)).toStdString();
}

// The fixture candidate as a faithful writer returns it: the calendar source
// names its occurrence, one linked source is named by its link and the other
// by the link's digest, and no coverage entry advances.
MorningCandidate evidenceCheckCandidate()
{
    // The tests rely on the order of the fixture's sources: 0 is the Slack record, 1 the Linear
    // record and 2 the calendar occurrence.
    MorningCandidate candidate = morningCandidate();
    candidate.sources[0].native_id = *candidate.sources[0].url;
    // The digest is taken over the UTF-8 bytes of the link and compared as written, so the same
    // digest in upper case is rejected further down.
    candidate.sources[1].native_id = PrepContract::digest(candidate.sources[1].url->toUtf8());
    candidate.sources[2].native_id = morningOccurrenceID;
    // Partial status with an unmoved checkpoint is a state the coverage check accepts.
    candidate.coverage[0].status = QStringLiteral("partial");
    candidate.coverage[0].checkpoint_after = candidate.coverage[0].checkpoint_before;
    return candidate;
}

// The record's sourceID is the connector's name, such as slack, and not the source_id of the
// candidate. Records are matched by that name together with the link.
EvidenceLedger::RecordExcerpt evidenceCheckRecord(const QString& system, const QString& url, const QString& text,
                                                  std::optional<Instant> updatedAt)
{
    return EvidenceLedger::RecordExcerpt{.sourceID = system, .url = url, .text = text, .title = std::nullopt,
        .updatedAt = updatedAt, .connectedAccount = std::nullopt};
}

void evidenceCheckRecordInto(EvidenceLedger& ledger, EvidenceLedger::RecordExcerpt record)
{
    // The connector and the link are noted before the record is moved into the list, because its
    // strings may not be read after that.
    ledger.observedSourceIDs.insert(record.sourceID);
    ledger.observedURLs.insert(record.url);
    // The list is optional, and a new ledger starts without one. The first record creates it and
    // later ones are appended.
    if (!ledger.recordExcerpts)
        ledger.recordExcerpts.emplace();
    ledger.recordExcerpts->push_back(std::move(record));
}

// What the run captured for that candidate: the occurrence's excerpt and
// one dated record for each linked source.
Evidence evidenceCheckCapture(const MorningCandidate& candidate)
{
    EvidenceLedger ledger;
    // Records are stored in source order, so index 0 is Slack and index 1 is Linear. The cases
    // below reach for them by those numbers.
    for (const auto& source : candidate.sources) {
        if (source.url)
            evidenceCheckRecordInto(ledger, evidenceCheckRecord(source.system, *source.url, source.evidence_text, evidenceCheckUpdated));
    }
    return Evidence{.scope = evidenceCheckScope,
        .historical = {},
        .calendarExcerpts = {{morningOccurrenceID, candidate.sources[2].evidence_text}},
        .ledger = std::move(ledger)};
}

// One row of a table: an edit applied to the candidate, the evidence or both, and the outcome
// expected afterwards.
struct EvidenceCheckCase {
    const char* name;
    std::function<void(MorningCandidate&, Evidence&)> change;
    std::string outcome;
};

void evidenceCheckRun(const MorningCandidate& base, const Evidence& capture, const std::vector<EvidenceCheckCase>& cases)
{
    for (const auto& c : cases) {
        // Both values are copied for each case, so an edit cannot leak into the next one.
        MorningCandidate candidate = base;
        Evidence evidence = capture;
        c.change(candidate, evidence);
        EXPECT_EQ(evidenceCheckOutcome(MorningEvidenceCheck::check(candidate, evidence)), c.outcome) << c.name;
    }
}

} // namespace

// The missing ledger is no problem in itself. It matters once a linked source has to be matched,
// as the case "nothing captured" shows.
TEST(MorningEvidenceCheck, ACandidateWithNothingToCheckHoldsWithoutAnyCapture)
{
    MorningCandidate candidate = morningCandidate();
    candidate.sources.clear();
    candidate.coverage.clear();
    const Evidence nothing{.scope = evidenceCheckScope, .historical = {}, .calendarExcerpts = {}, .ledger = std::nullopt};
    EXPECT_EQ(evidenceCheckOutcome(MorningEvidenceCheck::check(candidate, nothing)), evidenceHolds);
}

TEST(MorningEvidenceCheck, EverySourceMustMatchWhatTheRunCaptured)
{
    const MorningCandidate candidate = evidenceCheckCandidate();
    // The links are copied out first because two of the edits below need them to record a second
    // excerpt. Those edits hold references to the locals, which is fine as they run before the
    // call returns.
    const QString slackURL = *candidate.sources[0].url;
    const QString linearURL = *candidate.sources[1].url;
    // Version times are compared as written: 17:00 with an offset of one hour is the same instant
    // as 16:00 UTC, yet it is rejected. The captured update time is compared to the second, so
    // half a second more still holds.
    evidenceCheckRun(candidate, evidenceCheckCapture(candidate), {
        {"as captured", [](MorningCandidate&, Evidence&) {}, evidenceHolds},
        {"a source of another account", [](MorningCandidate& c, Evidence&) { c.sources[1].account_scope = QStringLiteral("home@example.com"); },
         outsideScope},
        {"calendar text changed", [](MorningCandidate& c, Evidence&) { c.sources[2].evidence_text += u'.'; }, calendarMismatch},
        {"calendar occurrence not captured", [](MorningCandidate&, Evidence& e) { e.calendarExcerpts.clear(); }, calendarMismatch},
        {"calendar source named by its title", [](MorningCandidate& c, Evidence&) { c.sources[2].native_id = QStringLiteral("Design review"); },
         calendarMismatch},
        {"linked text reworded", [](MorningCandidate& c, Evidence&) { c.sources[0].evidence_text.replace(QStringLiteral("Wednesday"), QStringLiteral("Thursday")); },
         citedMismatch},
        {"nothing captured", [](MorningCandidate&, Evidence& e) { e.ledger.reset(); }, citedMismatch},
        {"two texts recorded for the link", [&](MorningCandidate&, Evidence& e) {
             // The first record still matches the cited text. A second, different text for the
             // same connector and link makes the evidence ambiguous, and that is enough to refuse
             // it.
             evidenceCheckRecordInto(*e.ledger, evidenceCheckRecord(QStringLiteral("slack"), slackURL, QStringLiteral("Edited."), std::nullopt));
         }, citedMismatch},
        {"the link claimed for another connector", [](MorningCandidate& c, Evidence&) { c.sources[0].system = QStringLiteral("linear"); },
         citedMismatch},
        {"named by the digest in upper case", [](MorningCandidate& c, Evidence&) { c.sources[1].native_id = c.sources[1].native_id.toUpper(); },
         identityMismatch},
        {"named by the record's own id", [](MorningCandidate& c, Evidence&) { c.sources[0].native_id = QStringLiteral("C01/p1736100000"); },
         identityMismatch},
        {"no version time", [](MorningCandidate& c, Evidence& e) {
             // The time is dropped on both sides. A source that claims no version time needs none
             // in the capture.
             c.sources[0].source_version_at.reset();
             e.ledger->recordExcerpts->at(0).updatedAt.reset();
         }, evidenceHolds},
        {"a version time a minute off", [](MorningCandidate& c, Evidence&) { c.sources[1].source_version_at = QStringLiteral("2025-01-05T16:01:00Z"); },
         timestampUnobserved},
        {"the version time with an offset", [](MorningCandidate& c, Evidence&) { c.sources[1].source_version_at = QStringLiteral("2025-01-05T17:00:00+01:00"); },
         timestampUnobserved},
        {"the update time seen only under another connector", [&](MorningCandidate&, Evidence& e) {
             // The Linear record loses its time, and a record of another connector for the same
             // link supplies it instead. That time does not count. The other record's text differs
             // as well, but it causes no text mismatch because it belongs to another connector.
             e.ledger->recordExcerpts->at(1).updatedAt.reset();
             evidenceCheckRecordInto(*e.ledger, evidenceCheckRecord(QStringLiteral("github"), linearURL, QStringLiteral("PR"), evidenceCheckUpdated));
         }, timestampUnobserved},
        {"an update time with a fraction of a second", [](MorningCandidate&, Evidence& e) { *e.ledger->recordExcerpts->at(1).updatedAt += 0.5; },
         evidenceHolds},
        {"the earlier source fails first", [](MorningCandidate& c, Evidence&) {
             // Sources 0 and 2 would both fail. The problem of source 0 is the one reported.
             c.sources[0].evidence_text += u'!';
             c.sources[2].account_scope = QStringLiteral("home@example.com");
         }, citedMismatch},
        {"the first pass before the second", [](MorningCandidate& c, Evidence&) {
             // Source 0 has a wrong identity and source 2 a changed text. The text is reported
             // although it comes later in the list, so the first pass runs over the sources before
             // identities are looked at.
             c.sources[0].native_id = QStringLiteral("unknown");
             c.sources[2].evidence_text += u'!';
         }, calendarMismatch},
        {"sources before coverage", [](MorningCandidate& c, Evidence&) {
             // A claim of completeness would be refused on its own, but the wrong version time of
             // a source is reported first.
             c.coverage[0].status = QStringLiteral("complete");
             c.sources[1].source_version_at = QStringLiteral("2025-01-05T16:01:00Z");
         }, timestampUnobserved},
    });
}

TEST(MorningEvidenceCheck, APublishedSourceSkipsTheCaptureChecksUntilAnActionCitesIt)
{
    // The Slack record was published before; only the big picture cites it,
    // and the run neither recaptured it nor saw its link and version time.
    MorningCandidate candidate = evidenceCheckCandidate();
    // Replaces the revisions cited by item 2, so that this item no longer draws on the Slack
    // record.
    candidate.items[2].claim_revision_ids = {QStringLiteral("rev-design-1")};
    Evidence capture = evidenceCheckCapture(candidate);
    // Removes the Slack record, which was stored first. The Linear record moves up to index 0.
    capture.ledger->recordExcerpts->erase(capture.ledger->recordExcerpts->begin());
    // This name is neither the link nor its digest, and the time below was not observed. Both
    // would fail for a source that gets the full checks, so a result of "holds" proves that they
    // were skipped.
    candidate.sources[0].native_id = QStringLiteral("C01/p1736100000");
    candidate.sources[0].source_version_at = QStringLiteral("2024-12-31T09:00:00Z");
    // The copy is taken after the edits above, since a published source must equal its earlier
    // snapshot. Taken earlier, it would differ and the check would report a changed snapshot.
    capture.historical = {candidate.sources[0]};

    // Makes one item cite the Slack record's claim under a chosen intent. The cases show that
    // "act" and "prepare" call for a fresh capture, while "confirm" does not. Intents are compared
    // exactly, so "Act" is not "act".
    const auto citedBy = [](MorningCandidate& c, qsizetype item, const char* intent) {
        c.items[item].intent = QString::fromLatin1(intent);
        c.items[item].claim_revision_ids.append(QStringLiteral("rev-pilot-1"));
    };
    evidenceCheckRun(candidate, capture, {
        {"kept for context", [](MorningCandidate&, Evidence&) {}, evidenceHolds},
        {"its title edited", [](MorningCandidate& c, Evidence&) { c.sources[0].title += u'!'; }, snapshotChanged},
        {"published under another account", [](MorningCandidate& c, Evidence& e) {
             c.sources[0].account_scope = QStringLiteral("home@example.com");
             // The snapshot gets the same account, so the two still agree and the account itself
             // is what fails. Being published does not exempt a source from the scope check.
             e.historical[0].account_scope = c.sources[0].account_scope;
         }, outsideScope},
        {"cited to act on", [&](MorningCandidate& c, Evidence&) { citedBy(c, 1, "act"); }, citedMismatch},
        {"cited to prepare", [&](MorningCandidate& c, Evidence&) { citedBy(c, 2, "prepare"); }, citedMismatch},
        {"cited to confirm", [&](MorningCandidate& c, Evidence&) { citedBy(c, 1, "confirm"); }, evidenceHolds},
        {"cited to Act, capitalised", [&](MorningCandidate& c, Evidence&) { citedBy(c, 1, "Act"); }, evidenceHolds},
    });

    // Recaptured as published, an action may cite it; pass 2 then checks its
    // identity and version time too.
    MorningCandidate cited = candidate;
    // The item keeps the intent it has in the fixture, which is one that demands a capture.
    // Otherwise the outcome below would be "holds".
    cited.items[1].claim_revision_ids.append(QStringLiteral("rev-pilot-1"));
    Evidence recaptured = capture;
    // The text now matches, which gets the source past the first pass. Its name then fails in the
    // second pass, ahead of its version time, which would not match either.
    evidenceCheckRecordInto(*recaptured.ledger, evidenceCheckRecord(QStringLiteral("slack"), *cited.sources[0].url,
                                                                    cited.sources[0].evidence_text, evidenceCheckUpdated));
    EXPECT_EQ(evidenceCheckOutcome(MorningEvidenceCheck::check(cited, recaptured)), identityMismatch);
}

TEST(MorningEvidenceCheck, CoverageMayNeitherClaimCompletenessNorMoveACheckpoint)
{
    const MorningCandidate candidate = evidenceCheckCandidate();
    using Coverage = MorningCandidate::Coverage;
    // Wraps an edit of one coverage entry in the form the table expects. The inner function takes
    // its own copy of change, because the parameter is gone once entry returns. The edits go to
    // the second entry, so the check has to look beyond the first.
    const auto entry = [](std::function<void(Coverage&)> change) {
        return [change](MorningCandidate& c, Evidence&) { change(c.coverage[1]); };
    };
    // The checkpoint after the run must equal the one before it. Setting a first checkpoint,
    // dropping one or moving one are all refused, and a foreign account in coverage gives this
    // same sentence instead of the scope error.
    evidenceCheckRun(candidate, evidenceCheckCapture(candidate), {
        {"complete with equal checkpoints", entry([](Coverage& e) { e.status = QStringLiteral("complete"); }), traversalClaimed},
        {"a checkpoint advanced", entry([](Coverage& e) { e.checkpoint_after = QStringLiteral("page-4"); }), traversalClaimed},
        {"a first checkpoint set", entry([](Coverage& e) { e.checkpoint_before.reset(); }), traversalClaimed},
        {"a checkpoint dropped", entry([](Coverage& e) { e.checkpoint_after.reset(); }), traversalClaimed},
        {"another account", entry([](Coverage& e) { e.account_scope = QStringLiteral("home@example.com"); }), traversalClaimed},
        {"no checkpoints on a first run", entry([](Coverage& e) {
             // Two absent checkpoints count as equal, so a first run without any is accepted.
             e.checkpoint_before.reset();
             e.checkpoint_after.reset();
         }), evidenceHolds},
        {"unavailable", entry([](Coverage& e) { e.status = QStringLiteral("unavailable"); }), evidenceHolds},
    });
}

TEST(MorningEvidenceCheckStamp, OverwritesTheWritersTimesExtensionsAndFingerprints)
{
    MorningCandidate candidate = morningCandidate();
    // The values set here are deliberately wrong, so the expectations below can only hold if stamp
    // replaces them.
    candidate.run.generated_at = QStringLiteral("2030-01-01T00:00:00Z");
    // One key belongs to the run and must be overwritten. The other is the writer's own and must
    // survive.
    candidate.run.extensions = {{QStringLiteral("provider"), MorningJSON::string(QStringLiteral("someone else"))},
                                {QStringLiteral("writer_note"), MorningJSON::string(QStringLiteral("kept"))}};
    for (auto& source : candidate.sources)
        source.fingerprint = QString(64, u'0');
    // A missing date has to be filled in, not just an existing one replaced.
    candidate.sources[2].last_verified_at.reset();
    // The Linear record was published before with its own dates.
    candidate.sources[1].first_observed_at = QStringLiteral("2024-12-20T08:00:00Z");
    candidate.sources[1].last_verified_at = QStringLiteral("2024-12-21T08:00:00Z");
    // Copied after the dates above are set, so the snapshot carries them too.
    const std::vector historical{candidate.sources[1]};

    // The extra 0.75 seconds must disappear when the cutoff is written: the text reads 07:31:00,
    // cut off and not rounded up to 07:31:01.
    const MorningEvidenceCheck::Stamp facts{.evidenceCutoff = Iso8601::dateTime(QStringLiteral("2025-01-06T07:31:00Z")).value() + 0.75,
        .now = morningNow,
        .policyDigest = QStringLiteral("policy"),
        .provider = QStringLiteral("codex"),
        .model = std::nullopt,
        .runtimeFingerprint = QStringLiteral("runtime")};
    MorningEvidenceCheck::stamp(candidate, facts, historical);

    EXPECT_EQ(candidate.run.evidence_cutoff, QStringLiteral("2025-01-06T07:31:00Z"));
    EXPECT_EQ(candidate.run.generated_at, QStringLiteral("2025-01-06T07:32:02Z"));
    // Without a chosen model the entry reads "runtime-default" instead of being left out.
    const MorningExtensions expected{
        {QStringLiteral("effective_policy_sha256"), MorningJSON::string(QStringLiteral("policy"))},
        {QStringLiteral("provider"), MorningJSON::string(QStringLiteral("codex"))},
        {QStringLiteral("model_selection"), MorningJSON::string(QStringLiteral("runtime-default"))},
        {QStringLiteral("runtime_fingerprint"), MorningJSON::string(QStringLiteral("runtime"))},
        {QStringLiteral("writer_note"), MorningJSON::string(QStringLiteral("kept"))},
    };
    EXPECT_EQ(candidate.run.extensions, expected);

    // The fingerprint is recomputed from the evidence text for each source, the published one
    // included.
    for (const auto& source : candidate.sources)
        EXPECT_EQ(source.fingerprint, PrepContract::digest(source.evidence_text.toUtf8())) << source.source_id.toStdString();
    // Sources 0 and 2 are new, so both of their dates become the evidence cutoff, not the later
    // time at which the brief was generated.
    for (const auto index : {0, 2}) {
        EXPECT_EQ(candidate.sources[index].first_observed_at, QStringLiteral("2025-01-06T07:31:00Z")) << index;
        EXPECT_EQ(candidate.sources[index].last_verified_at, QStringLiteral("2025-01-06T07:31:00Z")) << index;
    }
    // The published source keeps its earlier dates, so a new run does not make it look freshly
    // observed.
    EXPECT_EQ(candidate.sources[1].first_observed_at, QStringLiteral("2024-12-20T08:00:00Z"));
    EXPECT_EQ(candidate.sources[1].last_verified_at, QStringLiteral("2024-12-21T08:00:00Z"));

    // Stamps the same candidate a second time, which shows that an entry left by an earlier stamp
    // is replaced.
    auto chosen = facts;
    chosen.model = QStringLiteral("gpt-5-codex");
    MorningEvidenceCheck::stamp(candidate, chosen, historical);
    EXPECT_EQ(candidate.run.extensions.at(QStringLiteral("model_selection")), MorningJSON::string(QStringLiteral("gpt-5-codex")));
}

TEST(MorningEvidenceCheckDigests, PolicyDigestCoversEveryInstructionJoinedWithoutASeparator)
{
    const QString research = QStringLiteral("Gather.");
    const QString synthesis = QStringLiteral("Write.");
    const QString first = MorningEvidenceCheck::policyDigest(research, synthesis, QString());
    // With no third text, the digest equals that of the research, synthesis and review
    // instructions joined in this order.
    EXPECT_EQ(first, PrepContract::digest((research + synthesis + MorningPrompts::reviewInstruction()).toUtf8()));
    // "Gath" and "er.Write." join to the same bytes as "Gather." and "Write.", so where one text
    // ends and the next begins leaves no trace in the digest.
    EXPECT_EQ(MorningEvidenceCheck::policyDigest(QStringLiteral("Gath"), QStringLiteral("er.Write."), QString()), first);
    // A repair instruction as the third text changes the digest, so a repaired run can be told
    // from a plain one.
    EXPECT_NE(MorningEvidenceCheck::policyDigest(research, synthesis, MorningPrompts::repair({QStringLiteral("A finding.")}, QString(), false)),
              first);
}

TEST(MorningEvidenceCheckDigests, RuntimeFingerprintNamesDefaultsForWhatIsUnknown)
{
    struct Case {
        std::optional<QString> version;
        std::optional<QString> model;
        const char* joined;
    };
    // The fingerprint is a digest of four parts joined by a bar: program path, version, model and
    // the JSON text. An unknown version is written as "unknown" and a missing model as
    // "runtime-default", so each part keeps its place.
    const Case cases[] = {
        {QStringLiteral("2.1.0"), QStringLiteral("opus"), "/usr/bin/claude|2.1.0|opus|{\"name\":\"Work\"}"},
        {std::nullopt, QStringLiteral("opus"), "/usr/bin/claude|unknown|opus|{\"name\":\"Work\"}"},
        {QStringLiteral("2.1.0"), std::nullopt, "/usr/bin/claude|2.1.0|runtime-default|{\"name\":\"Work\"}"},
    };
    // A digest does not reveal what went into it, so the joined text is printed when a comparison
    // fails.
    for (const auto& c : cases)
        EXPECT_EQ(MorningEvidenceCheck::runtimeFingerprint(QStringLiteral("/usr/bin/claude"), c.version, c.model,
                                                           QStringLiteral("{\"name\":\"Work\"}")),
                  PrepContract::digest(QByteArray(c.joined)))
            << c.joined;
}
