#pragma once

#include "Briefs/BriefFeature.h"
#include "Briefs/PreparationFailure.h"

#include <variant>

namespace tarnwick {

// One run's values, taken at its start or as its steps reach them.
struct BriefFeature::PreparationRun {
    PreparationRequest request;
    std::int64_t revision = 0;
    Instant start;
    QTimeZone zone;
    std::optional<QString> binding; // the assigned binding, whose folder holds the brief
    qint64 expectedRevision = 0;    // the storage's generation counter at the start
    std::optional<BriefDocument> previous;
    std::optional<BriefDocument> generated; // set once the generation returned
};

// How a run's steps ended: at their end or a quiet checkpoint (finishing
// follows), with the feature gone (nothing follows), or with an error for
// the failure path.
struct BriefFeature::RunOutcome {
    enum class End { ended, featureGone };
    std::variant<End, PreparationFailure> value;

    static RunOutcome ended() { return {End::ended}; }
    static RunOutcome gone() { return {End::featureGone}; }
    static RunOutcome failed(PreparationFailure failure) { return {std::move(failure)}; }
};

struct BriefFeature::Generation {
    Result<BriefDocument, PreparationFailure> document;

    static Generation failed(PreparationFailure failure) { return {Failure{std::move(failure)}}; }
};

// A context check's error as a run's failure.
inline PreparationFailure preparationFailure(const BriefContextError& error)
{
    if (const auto* brief = std::get_if<BriefError>(&error))
        return *brief;
    if (const auto* research = std::get_if<BriefResearchFailure>(&error))
        return *research;
    if (std::holds_alternative<BriefContextCancelled>(error))
        return PreparationCancelled{};
    return PreparationStorageFailure{std::get<ContextStoreFailure>(error).description};
}

} // namespace tarnwick
