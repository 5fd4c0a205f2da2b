#include "Briefs/BriefFeature.h"

namespace tarnwick {

BriefCLI BriefFeature::briefCLI(BriefWriter writer) const
{
    m_thread.check();
    return BriefCLI{.writer = writer};
}

QCoro::Task<BriefReadiness> BriefFeature::checkConnection(BriefWriter, bool, std::optional<QUuid>, std::optional<QUuid>)
{
    m_thread.check();
    co_return BriefReadiness{.ready = false, .reason = QStringLiteral("Disabled"), .checked = currentTime()};
}

void BriefFeature::refreshReadiness()
{
    m_thread.check();
}

} // namespace tarnwick
