#pragma once

#include "MeetingBriefs/BriefWriter.h"
#include "MorningBrief/MorningCandidate.h"
#include "MorningBrief/MorningFailure.h"
#include "MorningBrief/MorningReview.h"
#include "Support/Instant.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QUuid>

#include <optional>

namespace tarnwick {

// One published morning brief: the accepted candidate with the review that
// accepted it. Stored once under its id and never changed; the ledger lists
// the id only.
struct MorningPublication {
    QUuid id;
    MorningCandidate candidate;
    MorningReview review;
    BriefWriter writer; // which assistant wrote the candidate
    std::optional<Instant> reviewedAt; // absent only in records read without it

    // A publication under a fresh id, reviewed at `now`, once the review
    // accepts exactly this candidate; the review's failure otherwise.
    static Result<MorningPublication, MorningReview::ValidateError> make(MorningCandidate candidate, MorningReview review, BriefWriter writer,
                                                                         Instant now);

    bool operator==(const MorningPublication&) const = default;
};

namespace json {
template <>
struct Codec<MorningPublication> {
    static Value encode(const MorningPublication& value, DateForm dates = DateForm::ReferenceSeconds);
    static MorningPublication decode(const Node& node);
};
} // namespace json

} // namespace tarnwick
