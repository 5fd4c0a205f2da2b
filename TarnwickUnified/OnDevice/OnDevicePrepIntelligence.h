#pragma once

#include "AdaptivePrep/AdaptiveError.h"
#include "AdaptivePrep/ClassificationInput.h"
#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/PrepFeedback.h"
#include "AdaptivePrep/PrepPreferences.h"
#include "AdaptivePrep/PurposeHeuristic.h"
#include "OnDevice/IntelligenceFailure.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "PreparationContract/PrepContract.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <stop_token>
#include <variant>
#include <vector>

namespace tarnwick {

// Why an adaptive request gave no value: the on-device operations' own
// failures and the guard's and model's errors, as every on-device operation
// has them, or what the request's own steps passed on: the classifier's
// instructions missing from the bundle, a drafted recipe that breaks a
// bound, or an input that cannot be written as JSON.
using PrepIntelligenceError = std::variant<IntelligenceFailure, AssistantCallBlock, GuardedCallCancelled, LanguageModelError,
                                           PrepContract::ResourceError, AdaptiveError, json::EncodeError>;

template <class T>
using PrepIntelligenceResult = Result<T, PrepIntelligenceError>;

inline PrepIntelligenceError prepIntelligenceError(IntelligenceError error)
{
    return std::visit([](auto&& value) -> PrepIntelligenceError { return std::move(value); }, std::move(error));
}

// The on-device model's small jobs for adaptive preparation. Every answer is
// checked before it is returned: one that fails its checks is an error, never
// a partial result. Operations start on the main thread, take what they need
// by value and may outlive the object that started them; a triggered `stop`
// ends the request with the caller's cancellation.
class OnDevicePrepIntelligence {
public:
    virtual ~OnDevicePrepIntelligence() = default;

    // Whether the model can be used; the user's locale is not considered.
    virtual bool available() const = 0;
    virtual QString statusText() const = 0;

    virtual QCoro::Task<PrepIntelligenceResult<PurposeSuggestion>> classify(ClassificationInput input, std::stop_token stop = {}) = 0;
    // A new revision of `base` whose intent and questions come from `intent`.
    virtual QCoro::Task<PrepIntelligenceResult<MeetingRecipe>> draftRecipe(QString intent, MeetingRecipe base,
                                                                          std::stop_token stop = {}) = 0;
    // Questions that confirm the possible follow-ups of a user's note.
    virtual QCoro::Task<PrepIntelligenceResult<QStringList>> followUpQuestions(QString note, std::stop_token stop = {}) = 0;
    // Never fails and never asks the model.
    virtual QCoro::Task<std::vector<PreferencePatch>> preferencePatches(std::vector<FeedbackSignal> signals,
                                                                        std::stop_token stop = {}) = 0;
    // A copy of a local preparation with its questions refined.
    virtual QCoro::Task<PrepIntelligenceResult<PrepArtifactV2>> refineQuestions(PrepArtifactV2 artifact, std::stop_token stop = {}) = 0;

    // The one rule of both implementations: two "too long" signals ask for
    // short preparations; no other signal counts.
    static std::vector<PreferencePatch> patchesFor(const std::vector<FeedbackSignal>& signals)
    {
        if (std::count(signals.begin(), signals.end(), FeedbackSignal::too_long) >= 2)
            return {PreferencePatch{PreferencePatch::Length{PrepLength::short_}}};
        return {};
    }
};

} // namespace tarnwick
