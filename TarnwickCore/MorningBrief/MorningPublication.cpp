/*
 * Turns a reviewed candidate into a publication record and maps that record to and from JSON.
 * Creation passes through the review's check first, while decoding rebuilds the record without it,
 * so a caller that needs the check on a decoded record runs it again, as the recovery validation
 * does.
 */
#include "MorningBrief/MorningPublication.h"

#include "Support/JsonUuid.h"

namespace tarnwick {

Result<MorningPublication, MorningReview::ValidateError> MorningPublication::make(MorningCandidate candidate, MorningReview review, BriefWriter writer,
                                                                                  Instant now)
{
    // Must come before the moves below, because the check reads both objects in full.
    if (auto failure = review.validate(candidate))
        return Failure{std::move(*failure)};
    return MorningPublication{
        .id = QUuid::createUuid(),
        .candidate = std::move(candidate),
        .review = std::move(review),
        .writer = writer,
        .reviewedAt = now,
    };
}

namespace json {

Value Codec<MorningPublication>::encode(const MorningPublication& value, DateForm dates)
{
    return ObjectWriter(dates)
        .field("id", value.id)
        .field("candidate", value.candidate)
        .field("review", value.review)
        .field("writer", value.writer)
        .optional("reviewedAt", value.reviewedAt)
        .take();
}

MorningPublication Codec<MorningPublication>::decode(const Node& node)
{
    // A record without reviewedAt still decodes, with the field empty; the other four keys are
    // required.
    return MorningPublication{
        .id = node.required<QUuid>("id"),
        .candidate = node.required<MorningCandidate>("candidate"),
        .review = node.required<MorningReview>("review"),
        .writer = node.required<BriefWriter>("writer"),
        .reviewedAt = node.optional<Instant>("reviewedAt"),
    };
}

} // namespace json

} // namespace tarnwick
