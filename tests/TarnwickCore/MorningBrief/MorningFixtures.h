/*
 * Builds a ready-made morning brief for the tests: a prompt, the run that used it, a candidate
 * with its sources, claims and items, and a review that accepts it. The parts are joined by plain
 * strings. The run carries the prompt's id and hash, claims name sources by source_id, and the
 * context and items name claims by revision_id. Changing an id in one place therefore means
 * changing it wherever it is repeated. A test usually takes morningCandidate(), edits its own copy
 * and, if it needs a review, calls acceptedReview() after the last edit, because the review holds
 * hashes of the content.
 */
#pragma once

#include "MorningBrief/MorningCandidate.h"
#include "MorningBrief/MorningPromptVersion.h"
#include "MorningBrief/MorningReview.h"
#include "PreparationContract/PrepContract.h"

#include <QSet>
#include <QUuid>

namespace tarnwick::testing {

// The moment of the check: two seconds after the fixture candidate was
// written (2025-01-06T07:32:00Z).
inline const Instant morningNow = Instant::fromUnixSeconds(1736148722);

// Shared so that a test can build other records for the same profile as the run, as the history
// tests do for their legacy files.
inline const QString morningProfileID = QStringLiteral("6F1C2B4A-8D3E-4F5A-9B7C-0D1E2F3A4B5C");
inline const QString morningOccurrenceID = QStringLiteral("occ-design-review-20250106");

// The default instructions, saved on 2025-01-02.
inline MorningPromptVersion morningPrompt()
{
    // The same id is written out again, without braces, as prompt_version_id in morningRun(). The
    // two literals are not derived from each other, so they have to be changed together.
    return MorningPromptVersion{.id = QUuid(QStringLiteral("{0B8E6C2D-1F4A-4E3B-8C5D-6A7B8C9D0E1F}")),
        .text = MorningPromptVersion::defaultText(),
        .createdAt = Instant::fromUnixSeconds(1735808400),
        .usesDefault = true};
}

// The header the pipeline issued for the fixture's run: Monday 6 January
// 2025 in London, started at 07:30 and written by 07:32.
inline MorningCandidate::Run morningRun()
{
    // The hash is computed from the prompt object instead of being written as a literal, so
    // prompt_sha256 follows the default text when that text changes.
    const MorningPromptVersion prompt = morningPrompt();
    // The times run in order: started 07:30:00, evidence cutoff 07:31:00, generated 07:32:00, and
    // morningNow is 07:32:02. A new timestamp in the fixture has to fit this sequence. The history
    // tests also expect this exact cutoff and time zone in their text, so editing either one
    // changes their result.
    return MorningCandidate::Run{.run_id = QStringLiteral("3C9A1F7E-5B2D-4C8E-A1F3-7D9E0B2C4A6F"),
        .profile_id = morningProfileID,
        .generation_token = QStringLiteral("8E2B4D6F-1A3C-4E5F-9B7D-2C4E6A8B0D1F"),
        .target_date = QStringLiteral("2025-01-06"),
        .timezone = QStringLiteral("Europe/London"),
        .mode = QStringLiteral("current_day"),
        .started_at = QStringLiteral("2025-01-06T07:30:00Z"),
        .evidence_cutoff = QStringLiteral("2025-01-06T07:31:00Z"),
        .generated_at = QStringLiteral("2025-01-06T07:32:00Z"),
        .comparison_cutoff = std::nullopt,
        .prompt_version_id = QStringLiteral("0B8E6C2D-1F4A-4E3B-8C5D-6A7B8C9D0E1F"),
        .prompt_sha256 = prompt.hash(),
        .extensions = {}};
}

// A source whose fingerprint matches its excerpt.
inline MorningCandidate::Source morningSource(const QString& id, const QString& system, const QString& text,
                                              std::optional<QString> url = std::nullopt)
{
    // The native id, origin id and title are all formed from the id, so distinct ids give distinct
    // records: "src-slack" becomes "native-src-slack" and "origin-src-slack". The fingerprint is
    // taken over the UTF-8 bytes of the same text that becomes evidence_text. A test that later
    // edits evidence_text alone breaks that match and has to recompute the digest. The record was
    // last changed the day before and observed at 07:30:30, which lies between the run's start and
    // its cutoff.
    return MorningCandidate::Source{.source_id = id,
        .system = system,
        .account_scope = QStringLiteral("work@example.com"),
        .native_id = QStringLiteral("native-") + id,
        .origin_id = QStringLiteral("origin-") + id,
        .title = QStringLiteral("Record ") + id,
        .url = std::move(url),
        .source_version_at = QStringLiteral("2025-01-05T16:00:00Z"),
        .first_observed_at = QStringLiteral("2025-01-06T07:30:30Z"),
        .last_verified_at = QStringLiteral("2025-01-06T07:30:30Z"),
        .fingerprint = PrepContract::digest(text.toUtf8()),
        .evidence_text = text,
        .evidence_text_kind = QStringLiteral("excerpt"),
        .locator = std::nullopt,
        .limitations = {},
        .extensions = {}};
}

// An active revision 1 of a claim, supported by the given sources.
inline MorningCandidate::Claim morningClaim(const QString& claimID, const QString& revisionID, QStringList sourceIDs,
                                            const QString& statement)
{
    // The defaults describe an open task with no date: the date has kind "due" but precision
    // "none" and no exact_value. A caller with a real date replaces the whole date, as
    // morningCandidate() does for its three claims. Being active, the claim leaves superseded_by
    // and lifecycle_reason empty. The known_as_of time equals the time at which morningSource()
    // says its record was observed.
    return MorningCandidate::Claim{.claim_id = claimID,
        .revision_id = revisionID,
        .revision = 1,
        .lifecycle = QStringLiteral("active"),
        .superseded_by = std::nullopt,
        .lifecycle_reason = std::nullopt,
        .kind = QStringLiteral("status"),
        .statement = statement,
        .source_ids = std::move(sourceIDs),
        .contradicting_source_ids = {},
        .known_as_of = QStringLiteral("2025-01-06T07:30:30Z"),
        .evidence_status = QStringLiteral("supported"),
        .work_state = QStringLiteral("open"),
        .date = {.kind = QStringLiteral("due"), .precision = QStringLiteral("none")},
        .extensions = {}};
}

// A valid candidate of the fixture's run: a big picture, one priority to
// act on and one meeting to prepare for `morningOccurrenceID`, three active
// claims over two linked sources and one calendar source, and two coverage
// entries (a complete one that moves its checkpoint, a partial one that
// does not).
inline MorningCandidate morningCandidate()
{
    // The candidate is filled from the bottom up: sources first, then the claims that cite them,
    // then the items that cite the claims. Each call returns a fresh object, so a test can change
    // its copy without affecting another test.
    MorningCandidate candidate;
    candidate.schema_version = 1;
    candidate.kind = QStringLiteral("candidate");
    candidate.run = morningRun();
    // The calendar source passes no url and so keeps std::nullopt, which gives the fixture a
    // source without a link beside two that have one.
    candidate.sources = {
        morningSource(QStringLiteral("src-slack"), QStringLiteral("slack"),
                      QStringLiteral("Priya: the pilot build goes to the internal group on Wednesday."),
                      QStringLiteral("https://example.slack.com/archives/C01/p1736100000")),
        morningSource(QStringLiteral("src-linear"), QStringLiteral("linear"),
                      QStringLiteral("LIN-42 Release checklist: security review open, due 2025-01-08."),
                      QStringLiteral("https://linear.app/example/issue/LIN-42")),
        morningSource(QStringLiteral("src-calendar"), QStringLiteral("calendar"),
                      QStringLiteral("Design review, 10:00 to 11:00, with Priya and Sam.")),
    };

    // The helper's defaults suit an open task. This claim is an announcement, so its work state
    // and date are replaced below.
    auto pilot = morningClaim(QStringLiteral("claim-pilot"), QStringLiteral("rev-pilot-1"), {QStringLiteral("src-slack")},
                              QStringLiteral("The pilot build goes to the internal group on Wednesday."));
    pilot.work_state = QStringLiteral("not_applicable");
    // The source says only "Wednesday". The run's day, 6 January 2025, is a Monday, so that
    // Wednesday is 8 January.
    pilot.date = {.kind = QStringLiteral("release"), .precision = QStringLiteral("exact_day"), .exact_value = QStringLiteral("2025-01-08")};
    auto review = morningClaim(QStringLiteral("claim-security"), QStringLiteral("rev-security-1"), {QStringLiteral("src-linear")},
                               QStringLiteral("The security review on LIN-42 is open and due on 8 January."));
    // The work state stays "open" from the helper, and only the date changes, to the day named in
    // the source's text.
    review.date = {.kind = QStringLiteral("due"), .precision = QStringLiteral("exact_day"), .exact_value = QStringLiteral("2025-01-08")};
    auto meeting = morningClaim(QStringLiteral("claim-design"), QStringLiteral("rev-design-1"), {QStringLiteral("src-calendar")},
                                QStringLiteral("The design review with Priya and Sam is at 10:00."));
    meeting.work_state = QStringLiteral("not_applicable");
    // London is on UTC in January, so 10:00 local time in the calendar text is 10:00Z here. A
    // fixture date in summer would need an hour's shift.
    meeting.date = {.kind = QStringLiteral("meeting"), .precision = QStringLiteral("exact_instant"),
        .exact_value = QStringLiteral("2025-01-06T10:00:00Z")};
    candidate.claims = {pilot, review, meeting};
    // These are the revision ids of the three claims above, in the same order. A claim added to
    // the list above needs its revision id here too if it is to count as active, and
    // acceptedReview() copies this list as the claims it checked.
    candidate.context = {.active_claim_revision_ids = {QStringLiteral("rev-pilot-1"), QStringLiteral("rev-security-1"),
                                                       QStringLiteral("rev-design-1")},
        .extensions = {}};

    // Items cite revision ids such as "rev-pilot-1", not claim ids such as "claim-pilot". In each
    // item the full list repeats claim_revision_ids, and the compact list holds only ids taken
    // from it. The two items included in the compact brief carry compact text; the meeting is left
    // out, so its compact text and compact list are empty. The meeting is also the only item with
    // an occurrence id. The history tests take the first item as their template, so the order
    // matters to them.
    candidate.items = {
        MorningCandidate::Item{.item_id = QStringLiteral("item-thesis"),
            .section = QStringLiteral("big_picture"),
            .intent = QStringLiteral("awareness"),
            .title = QStringLiteral("The pilot is close"),
            .full_text = QStringLiteral("The internal pilot ships on Wednesday; the wider release waits on security."),
            .claim_revision_ids = {QStringLiteral("rev-pilot-1"), QStringLiteral("rev-security-1")},
            .full_claim_revision_ids = {QStringLiteral("rev-pilot-1"), QStringLiteral("rev-security-1")},
            .required_condition_revision_ids = {},
            .include_in_compact = true,
            .compact_text = QStringLiteral("Pilot Wednesday; release waits on security."),
            .compact_claim_revision_ids = {QStringLiteral("rev-pilot-1")},
            .uncertainty = std::nullopt,
            .meeting_occurrence_id = std::nullopt,
            .extensions = {}},
        MorningCandidate::Item{.item_id = QStringLiteral("item-security"),
            .section = QStringLiteral("priorities"),
            .intent = QStringLiteral("act"),
            .title = QStringLiteral("Close the security review"),
            .full_text = QStringLiteral("Close the LIN-42 security review before Wednesday."),
            .claim_revision_ids = {QStringLiteral("rev-security-1")},
            .full_claim_revision_ids = {QStringLiteral("rev-security-1")},
            .required_condition_revision_ids = {QStringLiteral("rev-security-1")},
            .include_in_compact = true,
            .compact_text = QStringLiteral("Close LIN-42's security review."),
            .compact_claim_revision_ids = {QStringLiteral("rev-security-1")},
            .uncertainty = std::nullopt,
            .meeting_occurrence_id = std::nullopt,
            .extensions = {}},
        MorningCandidate::Item{.item_id = QStringLiteral("item-design"),
            .section = QStringLiteral("meetings"),
            .intent = QStringLiteral("prepare"),
            .title = QStringLiteral("Design review at 10:00"),
            .full_text = QStringLiteral("Bring the pilot date to the design review with Priya and Sam."),
            .claim_revision_ids = {QStringLiteral("rev-design-1"), QStringLiteral("rev-pilot-1")},
            .full_claim_revision_ids = {QStringLiteral("rev-design-1"), QStringLiteral("rev-pilot-1")},
            .required_condition_revision_ids = {},
            .include_in_compact = false,
            .compact_text = std::nullopt,
            .compact_claim_revision_ids = {},
            .uncertainty = QStringLiteral("The agenda was not shared."),
            .meeting_occurrence_id = morningOccurrenceID,
            .extensions = {}},
    };
    // Both checks fall after the sources were observed at 07:30:30 and before the cutoff at
    // 07:31:00. The system and account_scope strings are the same ones the Slack and Linear
    // sources carry.
    candidate.coverage = {
        MorningCandidate::Coverage{.system = QStringLiteral("slack"),
            .account_scope = QStringLiteral("work@example.com"),
            .scope = QStringLiteral("channels"),
            .status = QStringLiteral("complete"),
            .checked_at = QStringLiteral("2025-01-06T07:30:45Z"),
            .checkpoint_before = QStringLiteral("cursor-100"),
            .checkpoint_after = QStringLiteral("cursor-140"),
            .limitations = {},
            .extensions = {}},
        MorningCandidate::Coverage{.system = QStringLiteral("linear"),
            .account_scope = QStringLiteral("work@example.com"),
            .scope = QStringLiteral("assigned issues"),
            .status = QStringLiteral("partial"),
            .checked_at = QStringLiteral("2025-01-06T07:30:50Z"),
            .checkpoint_before = QStringLiteral("page-3"),
            .checkpoint_after = QStringLiteral("page-3"),
            .limitations = {QStringLiteral("Only the first page of issues was read.")},
            .extensions = {}},
    };
    candidate.extensions = {};
    return candidate;
}

// The occurrences the fixture's brief may prepare.
inline QSet<QString> morningOccurrenceIDs()
{
    // The same constant fills meeting_occurrence_id in the meeting item, so the two agree without
    // a second literal.
    return {morningOccurrenceID};
}

// A review that accepts the candidate exactly as it is now.
inline MorningReview acceptedReview(const MorningCandidate& candidate)
{
    // Both content hashes are computed at the moment of the call, so a later edit to the candidate
    // can leave the review describing older content. If hashing fails, the field becomes an empty
    // string and no error is raised here. The prompt hash is copied from the run and not computed
    // again from the prompt. Despite its name, checkedClaimIDs receives revision ids.
    return MorningReview{.candidateHash = candidate.hash().valueOr(QString()),
        .promptHash = candidate.run.prompt_sha256,
        .evidenceHash = candidate.evidenceHash().valueOr(QString()),
        .checkedClaimIDs = candidate.context.active_claim_revision_ids,
        .accepted = true,
        .findings = {}};
}

} // namespace tarnwick::testing
