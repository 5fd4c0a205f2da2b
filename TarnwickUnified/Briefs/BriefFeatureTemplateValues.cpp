#include "Briefs/BriefFeature.h"

namespace tarnwick {

BriefTemplate::Values BriefFeature::promptTemplateValues(const Event&, const std::optional<BriefDocument>&, BriefWriter) const
{
    m_thread.check();
    return {};
}

} // namespace tarnwick
