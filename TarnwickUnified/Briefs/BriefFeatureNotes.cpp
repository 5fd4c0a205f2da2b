#include "Briefs/BriefFeature.h"

namespace tarnwick {

std::optional<QString> BriefFeature::localNotes(const Event&) const
{
    m_thread.check();
    return std::nullopt;
}

} // namespace tarnwick
