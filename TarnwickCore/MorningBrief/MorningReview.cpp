#include "MorningBrief/MorningReview.h"

#include "MorningBrief/MorningCandidate.h"
#include "MorningBrief/MorningJSON.h"
#include "Support/Text.h"

#include <QSet>

namespace tarnwick {

namespace {

// Identifiers as a set, canonically equivalent spellings counted once.
QSet<QString> composedSet(const QStringList& ids)
{
    QSet<QString> set;
    for (const auto& id : ids)
        set.insert(Text::nfc(id));
    return set;
}

} // namespace

std::optional<MorningReview::ValidateError> MorningReview::validate(const MorningCandidate& candidate) const
{
    const MorningFailure refused{QStringLiteral("Evidence review did not accept this exact candidate. The previous brief is preserved.")};
    // 1. An acceptance without objections.
    if (!accepted || !findings.isEmpty())
        return refused;
    // 2. The candidate as it is now, not as it was before grounding.
    const auto hash = candidate.hash();
    if (!hash)
        return hash.error();
    if (candidateHash != *hash)
        return refused;
    // 3. The prompt the run used, as exact text.
    if (promptHash != candidate.run.prompt_sha256)
        return refused;
    // 4. The evidence list in its present order.
    const auto evidence = candidate.evidenceHash();
    if (!evidence)
        return evidence.error();
    if (evidenceHash != *evidence)
        return refused;
    // 5. Every active revision checked, and nothing else.
    if (composedSet(checkedClaimIDs) != composedSet(candidate.context.active_claim_revision_ids))
        return refused;
    return std::nullopt;
}

bool MorningReview::operator==(const MorningReview& o) const
{
    return MorningEquality::fields(std::tie(candidateHash, promptHash, evidenceHash, checkedClaimIDs, accepted, findings),
                                   std::tie(o.candidateHash, o.promptHash, o.evidenceHash, o.checkedClaimIDs, o.accepted,
                                            o.findings));
}

} // namespace tarnwick

namespace tarnwick::json {

Value Codec<MorningReview>::encode(const MorningReview& review)
{
    return ObjectWriter()
        .field("candidateHash", review.candidateHash)
        .field("promptHash", review.promptHash)
        .field("evidenceHash", review.evidenceHash)
        .field("checkedClaimIDs", review.checkedClaimIDs)
        .field("accepted", review.accepted)
        .field("findings", review.findings)
        .take();
}

MorningReview Codec<MorningReview>::decode(const Node& node)
{
    return MorningReview{
        .candidateHash = node.required<QString>("candidateHash"),
        .promptHash = node.required<QString>("promptHash"),
        .evidenceHash = node.required<QString>("evidenceHash"),
        .checkedClaimIDs = node.required<QStringList>("checkedClaimIDs"),
        .accepted = node.required<bool>("accepted"),
        .findings = node.required<QStringList>("findings"),
    };
}

} // namespace tarnwick::json
