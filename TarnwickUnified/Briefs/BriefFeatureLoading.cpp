#include "Briefs/BriefFeature.h"

namespace tarnwick {

QCoro::Task<> BriefFeature::loadSavedBriefs(SavedBriefLoad, std::stop_token) { co_return; }
void BriefFeature::finishLoad(std::int64_t) {}
void BriefFeature::restoreFailureNotices(const std::vector<Event>&) {}
QCoro::Task<> BriefFeature::updateWatchers(std::vector<Event>, QTimeZone, std::stop_token) { co_return; }
void BriefFeature::cancelWatchers() { m_watcher.reset(); }
void BriefFeature::scheduleReconcile() {}

} // namespace tarnwick
