#pragma once

#include "OnDevice/OnDevicePrepIntelligence.h"

namespace tarnwick {

// The scripted adaptive intelligence of the demonstration, fixture and render
// runs: it never calls a model. Drafts and follow-ups are made
// deterministically whatever `available` says; classification and refinement
// need `available`.
struct FakeOnDevicePrepIntelligence final : OnDevicePrepIntelligence {
    inline static const QString draftReason = QStringLiteral("Deterministic intent draft");
    inline static const QString draftAuthor = QStringLiteral("user");
    static constexpr qsizetype intentLimit = 2000;
    static constexpr qsizetype followUpLimit = 600;

    bool isAvailable = false;
    QString reason; // the status line
    PurposeSuggestion suggestion;

    FakeOnDevicePrepIntelligence(bool isAvailable, QString reason, PurposeSuggestion suggestion)
        : isAvailable(isAvailable), reason(std::move(reason)), suggestion(std::move(suggestion))
    {
    }

    bool operator==(const FakeOnDevicePrepIntelligence& other) const
    {
        return isAvailable == other.isAvailable && reason == other.reason && suggestion == other.suggestion;
    }

    // Unavailable, with an ambiguous general suggestion read from the title.
    static FakeOnDevicePrepIntelligence unavailable();

    bool available() const override { return isAvailable; }
    QString statusText() const override { return reason; }

    QCoro::Task<PrepIntelligenceResult<PurposeSuggestion>> classify(ClassificationInput input, std::stop_token stop = {}) override;
    QCoro::Task<PrepIntelligenceResult<MeetingRecipe>> draftRecipe(QString intent, MeetingRecipe base, std::stop_token stop = {}) override;
    QCoro::Task<PrepIntelligenceResult<QStringList>> followUpQuestions(QString note, std::stop_token stop = {}) override;
    QCoro::Task<std::vector<PreferencePatch>> preferencePatches(std::vector<FeedbackSignal> signals, std::stop_token stop = {}) override;
    QCoro::Task<PrepIntelligenceResult<PrepArtifactV2>> refineQuestions(PrepArtifactV2 artifact, std::stop_token stop = {}) override;
};

} // namespace tarnwick
