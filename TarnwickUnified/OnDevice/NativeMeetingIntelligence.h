#pragma once

#include "OnDevice/MeetingIntelligence.h"
#include "OnDevice/OnDeviceAccess.h"

namespace tarnwick {

// The facade over the on-device model. Every operation tests availability
// first and fails with `unavailable` before making anything; otherwise it
// makes a fresh session, asks through the call guard's on-device pool and
// checks the answer before returning it. Nothing is kept between calls.
class NativeMeetingIntelligence final : public MeetingIntelligence {
public:
    explicit NativeMeetingIntelligence(OnDeviceAccess access) : m_access(std::move(access)) {}

    QString statusText() const override;
    bool available() const override;

    QCoro::Task<IntelligenceResult<TitleColorKind>> titleCategory(QString title, std::stop_token stop = {}) override;
    QCoro::Task<IntelligenceResult<std::optional<QString>>> givenName(QString email, std::stop_token stop = {}) override;
    QCoro::Task<IntelligenceResult<MeetingPrep>> prepDraft(Event event, PrepTemplate from, Instant date,
                                                           MeetingBriefReaderDocument::Participation participation,
                                                           std::stop_token stop = {}) override;
    QCoro::Task<IntelligenceResult<QString>> timelineSubtitle(Event event, std::stop_token stop = {}) override;
    QCoro::Task<IntelligenceResult<std::optional<ParticipationSuggestion>>> participation(ParticipationSuggestionInput input,
                                                                                          std::stop_token stop = {}) override;

private:
    OnDeviceAccess m_access;
};

} // namespace tarnwick
