/*
 * Answers the meeting operations without a model: drafting builds its result from the arguments,
 * and the others return the `unavailable` failure. No body awaits anything or looks at its stop
 * token, so a triggered stop changes no answer.
 */
#include "OnDevice/SyntheticMeetingIntelligence.h"

namespace tarnwick {

QCoro::Task<IntelligenceResult<TitleColorKind>> SyntheticMeetingIntelligence::titleCategory(QString, std::stop_token)
{
    co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
}

QCoro::Task<IntelligenceResult<std::optional<QString>>> SyntheticMeetingIntelligence::givenName(QString, std::stop_token)
{
    // A failure rather than a successful empty optional, which the result type would also allow:
    // the address was never looked at.
    co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
}

QCoro::Task<IntelligenceResult<MeetingPrep>> SyntheticMeetingIntelligence::prepDraft(Event event, PrepTemplate from, Instant date,
                                                                                     MeetingBriefReaderDocument::Participation participation,
                                                                                     std::stop_token)
{
    // Passes the class's fixed `origin` along with the caller's date, so the draft depends on no
    // clock read here.
    co_return MeetingPrep::make(event, from, date, origin, participation);
}

QCoro::Task<IntelligenceResult<QString>> SyntheticMeetingIntelligence::timelineSubtitle(Event, std::stop_token)
{
    co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
}

QCoro::Task<IntelligenceResult<std::optional<ParticipationSuggestion>>> SyntheticMeetingIntelligence::participation(
    ParticipationSuggestionInput, std::stop_token)
{
    co_return Failure{IntelligenceError{IntelligenceFailure::unavailable}};
}

} // namespace tarnwick
