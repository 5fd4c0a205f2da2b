#include "Briefs/BriefFeature.h"

namespace tarnwick {

std::vector<Event> BriefFeature::nextCandidates() const { return {}; }
bool BriefFeature::calendarAccessUnavailable() const { return false; }
std::vector<Event> BriefFeature::eventsOfInterest() const { return {}; }
std::optional<Event> BriefFeature::cancelledOrDeclinedEvent(const QString&) const { return std::nullopt; }
std::optional<Event> BriefFeature::selectedEvent() const { return std::nullopt; }
void BriefFeature::syncSelectedEvent() {}
bool BriefFeature::resolveEventForPreparation(const Event&) { return false; }

std::optional<BriefDocument> BriefFeature::document(const QString& eventID) const
{
    const auto& documents = m_contentState.documents();
    if (const auto found = documents.find(eventID); found != documents.end())
        return found->second;
    return std::nullopt;
}

} // namespace tarnwick
