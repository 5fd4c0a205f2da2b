/*
 * Declares a MeetingIntelligence whose answers come from fixed strings, fixed failures and the
 * caller's arguments. It adds no data members of its own, so calls may come in any order and one
 * cannot influence the next.
 */
#pragma once

#include "OnDevice/MeetingIntelligence.h"

namespace tarnwick {

// Check runs: never calls a model. It reports itself unavailable, drafts the
// plain topic-library preparation and refuses everything else.
class SyntheticMeetingIntelligence final : public MeetingIntelligence {
public:
    // Both strings are built during program start-up, so a static initialiser in another source
    // file must not count on them being ready.
    inline static const QString status = QStringLiteral("Synthetic demo · no model calls");
    inline static const QString origin = QStringLiteral("Synthetic topic-library demo");

    QString statusText() const override { return status; }
    // Stays false even though prepDraft succeeds, so this flag does not tell whether a draft can
    // be had.
    bool available() const override { return false; }

    QCoro::Task<IntelligenceResult<TitleColorKind>> titleCategory(QString title, std::stop_token stop = {}) override;
    QCoro::Task<IntelligenceResult<std::optional<QString>>> givenName(QString email, std::stop_token stop = {}) override;
    QCoro::Task<IntelligenceResult<MeetingPrep>> prepDraft(Event event, PrepTemplate from, Instant date,
                                                           MeetingBriefReaderDocument::Participation participation,
                                                           std::stop_token stop = {}) override;
    QCoro::Task<IntelligenceResult<QString>> timelineSubtitle(Event event, std::stop_token stop = {}) override;
    QCoro::Task<IntelligenceResult<std::optional<ParticipationSuggestion>>> participation(ParticipationSuggestionInput input,
                                                                                          std::stop_token stop = {}) override;
};

} // namespace tarnwick
