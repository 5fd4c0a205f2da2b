#include "Briefs/BriefFeature.h"

namespace tarnwick {

void BriefFeature::requestPreparation(Event, QString, std::optional<BriefWriter>) {}
void BriefFeature::beginPreparation() {}
void BriefFeature::cancelPreparation(const QString&) {}
std::optional<int> BriefFeature::queuePosition(const QString&) const { return std::nullopt; }
bool BriefFeature::scheduleRateLimitRetry(const AssistantCallBlock&, const Event&, std::optional<BriefWriter>) { return false; }
void BriefFeature::runRateLimitRecovery() {}
QCoro::Task<> BriefFeature::clearTask(std::optional<FeatureTask>, std::int64_t) { co_return; }
void BriefFeature::reconcile() {}
void BriefFeature::resetRunState() {}
void BriefFeature::resetForCalendarChange() {}
// Built with the automatic preparation schedule.
void BriefFeature::runAutomation() {}

} // namespace tarnwick
