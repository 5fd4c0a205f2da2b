#include "OnDevice/NativeMeetingIntelligence.h"

namespace tarnwick {

QString NativeMeetingIntelligence::statusText() const
{
    return m_access.statusText();
}

bool NativeMeetingIntelligence::available() const
{
    return m_access.available();
}

QCoro::Task<IntelligenceResult<TitleColorKind>> NativeMeetingIntelligence::titleCategory(QString, std::stop_token)
{
    co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
}

QCoro::Task<IntelligenceResult<std::optional<QString>>> NativeMeetingIntelligence::givenName(QString, std::stop_token)
{
    co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
}

QCoro::Task<IntelligenceResult<MeetingPrep>> NativeMeetingIntelligence::prepDraft(Event, PrepTemplate, Instant,
                                                                                  MeetingBriefReaderDocument::Participation,
                                                                                  std::stop_token)
{
    co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
}

QCoro::Task<IntelligenceResult<QString>> NativeMeetingIntelligence::timelineSubtitle(Event, std::stop_token)
{
    co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
}

QCoro::Task<IntelligenceResult<std::optional<ParticipationSuggestion>>> NativeMeetingIntelligence::participation(
    ParticipationSuggestionInput, std::stop_token)
{
    co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
}

} // namespace tarnwick
