/*
 * Answers each operation from the object's own fields, its arguments and fixed constants. No body
 * awaits anything, and the stop tokens are left unnamed, so a stop request does not change a
 * result. Arguments arrive by value, which lets a method edit its copy and return it.
 */
#include "OnDevice/FakeOnDevicePrepIntelligence.h"

#include "OnDevice/AppleAdaptiveIntelligence.h"
#include "Support/Text.h"

namespace tarnwick {

FakeOnDevicePrepIntelligence FakeOnDevicePrepIntelligence::unavailable()
{
    return FakeOnDevicePrepIntelligence(false, QStringLiteral("Synthetic model unavailable"),
                                        PurposeSuggestion{.purpose = PrepPurpose::general,
                                                          .certainty = QStringLiteral("ambiguous"),
                                                          .reason = QStringLiteral("Synthetic ambiguous input"),
                                                          .supportingInputFields = {QStringLiteral("title")}});
}

QCoro::Task<PrepIntelligenceResult<PurposeSuggestion>> FakeOnDevicePrepIntelligence::classify(ClassificationInput, std::stop_token)
{
    if (!isAvailable)
        co_return Failure{PrepIntelligenceError{IntelligenceFailure::unavailable}};
    // A copy goes out and the field stays as it was, so later calls get the same suggestion.
    PurposeSuggestion scripted = suggestion;
    co_return scripted;
}

QCoro::Task<PrepIntelligenceResult<MeetingRecipe>> FakeOnDevicePrepIntelligence::draftRecipe(QString intent, MeetingRecipe base,
                                                                                             std::stop_token)
{
    MeetingRecipe draft = base.fork(draftReason, draftAuthor);
    // Cut before validation, so the check sees the shortened text: an intent of 2,500 characters
    // reaches it as the first 2,000.
    draft.intent = Text::graphemePrefix(intent, intentLimit);
    const auto validated = draft.validated();
    if (!validated)
        co_return Failure{PrepIntelligenceError{validated.error()}};
    co_return *validated;
}

QCoro::Task<PrepIntelligenceResult<QStringList>> FakeOnDevicePrepIntelligence::followUpQuestions(QString note, std::stop_token)
{
    // The list has one entry even for an empty note.
    co_return QStringList{Text::graphemePrefix(note, followUpLimit)};
}

QCoro::Task<std::vector<PreferencePatch>> FakeOnDevicePrepIntelligence::preferencePatches(std::vector<FeedbackSignal> signals,
                                                                                         std::stop_token)
{
    // This return type has no error side, so unavailability cannot be reported here.
    co_return patchesFor(signals);
}

QCoro::Task<PrepIntelligenceResult<PrepArtifactV2>> FakeOnDevicePrepIntelligence::refineQuestions(PrepArtifactV2 artifact, std::stop_token)
{
    if (!isAvailable)
        co_return Failure{PrepIntelligenceError{IntelligenceFailure::unavailable}};
    // Only the mode changes; the questions come back as they were given.
    artifact.mode = AppleAdaptiveIntelligence::refinedMode;
    co_return artifact;
}

} // namespace tarnwick
