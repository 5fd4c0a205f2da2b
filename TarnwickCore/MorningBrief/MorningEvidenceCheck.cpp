#include "MorningBrief/MorningEvidenceCheck.h"

#include "MorningBrief/MorningPipelineSupport.h"
#include "MorningBrief/MorningPrompts.h"
#include "Support/Iso8601.h"

#include <QSet>

#include <algorithm>

namespace tarnwick::MorningEvidenceCheck {

namespace {

std::optional<Problem> evidenceCheckFailure(const char* sentence)
{
    return Problem{MorningFailure{QString::fromUtf8(sentence)}};
}

QString evidenceCheckDigest(const QString& text)
{
    return MorningCandidate::hash(text.toUtf8());
}

// The sources behind what the user is asked to act on or prepare: these must
// be backed by this run's capture even when they were published before.
QSet<QString> evidenceCheckActionCitedSourceIDs(const MorningCandidate& candidate)
{
    QSet<QString> revisions;
    for (const auto& item : MorningPipeline::actionableItems(candidate.items))
        for (const auto& revision : item.claim_revision_ids)
            revisions.insert(revision);
    QSet<QString> sources;
    for (const auto& claim : MorningPipeline::claimsWithRevisionIDs(candidate.claims, revisions))
        for (const auto& source : claim.source_ids)
            sources.insert(source);
    return sources;
}

} // namespace

QString policyDigest(const QString& researchPrompt, const QString& synthesisPrompt, const QString& repairSuffix)
{
    return evidenceCheckDigest(researchPrompt + synthesisPrompt + repairSuffix + MorningPrompts::reviewInstruction());
}

QString runtimeFingerprint(const QString& path, const std::optional<QString>& version, const std::optional<QString>& model,
                           const QString& profile)
{
    return evidenceCheckDigest(path + u'|' + version.value_or(QStringLiteral("unknown")) + u'|'
                               + model.value_or(QStringLiteral("runtime-default")) + u'|' + profile);
}

void stamp(MorningCandidate& candidate, const Stamp& stamp, const std::vector<MorningCandidate::Source>& historical)
{
    // 1. The run's times are the application's, not the writer's.
    const QString cutoff = Iso8601::text(stamp.evidenceCutoff);
    candidate.run.evidence_cutoff = cutoff;
    candidate.run.generated_at = Iso8601::text(stamp.now);

    // 2. The four extensions that tie the candidate to its instructions and writer.
    auto& extensions = candidate.run.extensions;
    extensions[QStringLiteral("effective_policy_sha256")] = MorningJSON::string(stamp.policyDigest);
    extensions[QStringLiteral("provider")] = MorningJSON::string(stamp.provider);
    extensions[QStringLiteral("model_selection")] = MorningJSON::string(stamp.model.value_or(QStringLiteral("runtime-default")));
    extensions[QStringLiteral("runtime_fingerprint")] = MorningJSON::string(stamp.runtimeFingerprint);

    // 3. Fingerprints from the text itself; a new source is first seen at the cutoff.
    QSet<QString> published;
    for (const auto& source : historical)
        published.insert(source.source_id);
    for (auto& source : candidate.sources) {
        source.fingerprint = evidenceCheckDigest(source.evidence_text);
        if (published.contains(source.source_id))
            continue;
        source.first_observed_at = cutoff;
        source.last_verified_at = cutoff;
    }
}

std::optional<Problem> check(const MorningCandidate& candidate, const Evidence& evidence)
{
    const auto historical = MorningPipeline::sourcesByID(evidence.historical);
    const QSet<QString> actionCited = evidenceCheckActionCitedSourceIDs(candidate);
    const auto retainedAsPublished = [&](const MorningCandidate::Source& source) {
        return historical.contains(source.source_id) && !actionCited.contains(source.source_id);
    };

    // Pass 1: every source against the run's scope and what was captured.
    for (const auto& source : candidate.sources) {
        // 1. The account the run is bound to.
        if (source.account_scope != evidence.scope)
            return Problem{MeetingContextError::scope};
        // 2. A published source stays as published; one only kept for context needs no more.
        if (const auto found = historical.find(source.source_id); found != historical.end()) {
            if (!(source == found->second))
                return evidenceCheckFailure("An immutable source snapshot changed. Use a new source revision.");
            if (!actionCited.contains(source.source_id))
                continue;
        }
        // 3. Calendar sources need the exact excerpt of their occurrence.
        if (source.system == QLatin1String("calendar")) {
            const auto excerpt = evidence.calendarExcerpts.find(source.native_id);
            if (excerpt == evidence.calendarExcerpts.end() || excerpt->second != source.evidence_text)
                return evidenceCheckFailure("Calendar evidence did not match the captured occurrence.");
            continue;
        }
        // 4. Any other source needs the exact excerpt the run recorded.
        const auto original = evidence.ledger ? evidence.ledger->originalExcerpt(source.system, source.url) : std::nullopt;
        if (!original || *original != source.evidence_text)
            return evidenceCheckFailure("A cited source did not match the captured evidence. No new brief was saved.");
    }

    // Pass 2: identities and times of the non-calendar sources this run vouches for.
    for (const auto& source : candidate.sources) {
        if (source.system == QLatin1String("calendar") || retainedAsPublished(source))
            continue;
        // 1. The identity is the observed link or its digest.
        if (!source.url || (source.native_id != *source.url && source.native_id != evidenceCheckDigest(*source.url)))
            return evidenceCheckFailure("Source identity did not match its observed URL.");
        // 2. A version time must be one the run saw for this link.
        if (!source.source_version_at)
            continue;
        const auto excerpts = evidence.ledger && evidence.ledger->recordExcerpts
            ? MorningPipeline::excerptsMatching(*evidence.ledger->recordExcerpts, source)
            : std::vector<EvidenceLedger::RecordExcerpt>{};
        const bool observed = std::any_of(excerpts.begin(), excerpts.end(), [&](const EvidenceLedger::RecordExcerpt& excerpt) {
            return excerpt.updatedAt && Iso8601::text(*excerpt.updatedAt) == *source.source_version_at;
        });
        if (!observed)
            return evidenceCheckFailure("Source timestamp was not observed.");
    }

    // Coverage: no other scope, no moved checkpoint, never complete.
    for (const auto& entry : candidate.coverage) {
        if (entry.account_scope != evidence.scope || entry.checkpoint_after != entry.checkpoint_before
            || entry.status == QLatin1String("complete"))
            return evidenceCheckFailure("This adapter cannot certify an exhaustive source traversal. Use partial coverage "
                                        "without checkpoint advancement.");
    }
    return std::nullopt;
}

} // namespace tarnwick::MorningEvidenceCheck
