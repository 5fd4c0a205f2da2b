#include "Briefs/BriefFeature.h"

namespace tarnwick {

QCoro::Task<Result<MeetingBriefReaderDocument::Participation, BriefContextError>> BriefFeature::currentParticipation(Event,
    std::stop_token)
{
    co_return MeetingBriefReaderDocument::Participation::unknown;
}
QCoro::Task<Result<MeetingPreparationPlan, BriefContextError>> BriefFeature::currentPreparationPlan(Event, std::stop_token)
{
    co_return Failure{BriefContextError{BriefError::cancelled}};
}
QCoro::Task<BriefDocument> BriefFeature::checkStaleness(BriefDocument document, Event, std::stop_token) { co_return document; }
QCoro::Task<Result<QString, BriefContextError>> BriefFeature::relationshipContextPrompt(Event, std::stop_token)
{
    co_return QString();
}
Result<void, BriefContextError> BriefFeature::ensureCalendarUnchanged(const Event&) const { return Success{}; }
QCoro::Task<Result<void, BriefContextError>> BriefFeature::ensurePreparationPlanCurrent(MeetingPreparationPlan, Event,
    std::stop_token)
{
    co_return Success{};
}

} // namespace tarnwick
