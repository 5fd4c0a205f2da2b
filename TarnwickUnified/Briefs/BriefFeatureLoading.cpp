#include "Briefs/BriefFeature.h"

namespace tarnwick {

QCoro::Task<> BriefFeature::loadSavedBriefs(SavedBriefLoad, std::stop_token) { co_return; }
void BriefFeature::finishLoad(std::int64_t) {}
void BriefFeature::restoreFailureNotices(const std::vector<Event>&) {}
void BriefFeature::updateWatchers(const std::vector<Event>&, const QTimeZone&) {}
void BriefFeature::scheduleReconcile() {}

} // namespace tarnwick
