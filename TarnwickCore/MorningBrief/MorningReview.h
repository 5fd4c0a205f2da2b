#pragma once

#include "MorningBrief/MorningFailure.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace tarnwick {

struct MorningCandidate;

// A reviewer's verdict on one exact candidate: the fingerprints of the
// candidate, prompt and evidence it looked at, the claim revisions it
// checked, and whether it accepts them.
struct MorningReview {
    QString candidateHash; // the candidate's `hash`
    QString promptHash;    // the `prompt_sha256` of the candidate's run
    QString evidenceHash;  // the candidate's `evidenceHash`
    QStringList checkedClaimIDs;
    bool accepted = false;
    QStringList findings; // empty when the reviewer has no objection

    // The review holds only for this candidate in its present state: an
    // acceptance without findings, the three fingerprints as exact text, and
    // the checked revisions as a set equal to the active context.
    using ValidateError = std::variant<MorningFailure, json::EncodeError>;
    std::optional<ValidateError> validate(const MorningCandidate& candidate) const;

    bool operator==(const MorningReview& other) const;
};

} // namespace tarnwick

namespace tarnwick::json {

// Exactly six keys, all required when read; unknown keys are ignored.
template <>
struct Codec<MorningReview> {
    static Value encode(const MorningReview& review);
    static MorningReview decode(const Node& node);
};

} // namespace tarnwick::json
