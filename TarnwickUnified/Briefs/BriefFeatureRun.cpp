#include "Briefs/BriefFeature.h"

namespace tarnwick {

std::vector<BriefWriter> BriefFeature::writerOrder(const BriefConfiguration&, const QString&, std::optional<BriefWriter>) const
{
    return {};
}
QCoro::Task<> BriefFeature::runPreparation(PreparationRequest, std::int64_t, std::stop_token) { co_return; }
void BriefFeature::finishPreparation(std::int64_t, const Event&) {}
BriefDocument BriefFeature::preserveTickedItems(BriefDocument next, const std::optional<BriefDocument>&) { return next; }
bool BriefFeature::shouldReadHistory(Instant) const { return false; }
QCoro::Task<> BriefFeature::refreshCalendarHistory(Instant, std::stop_token) { co_return; }
QString BriefFeature::statusText(const Event&) const { return {}; }
void BriefFeature::calendarOnlyDocument(const Event&, const QString&) {}
std::optional<QString> BriefFeature::retainedBriefNotice(const std::optional<BriefDocument>&, bool) { return std::nullopt; }
std::vector<BriefAgendaItem> BriefFeature::agendaItems(const std::optional<BriefDocument>&) { return {}; }
QStringList BriefFeature::agendaLines(const std::optional<BriefDocument>&) { return {}; }

} // namespace tarnwick
