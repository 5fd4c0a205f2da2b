#include "Briefs/BriefFeature.h"

namespace tarnwick {

void BriefFeature::saveConfiguration() {}
void BriefFeature::restoreConfiguration() {}
BriefConfigurationRestoration BriefFeature::readSavedConfiguration(const BriefConfiguration& initial) const
{
    return BriefConfigurationRestoration::resolve(BriefConfigurationRecord::missing(), BriefConfigurationRecord::missing(), initial);
}
QCoro::Task<Result<void, BriefStorageError>> BriefFeature::persistConfiguration(BriefConfiguration, std::shared_ptr<BriefStorage>,
    std::int64_t)
{
    co_return Success{};
}
void BriefFeature::loadSavedAssistantState() {}
bool BriefFeature::applyConfiguration(const BriefConfiguration&, const std::function<bool()>&) { return false; }
void BriefFeature::assignRestored(const BriefConfigurationRestoration&) {}

} // namespace tarnwick
