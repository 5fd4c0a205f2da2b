#include "MeetingBriefs/PrepRailStatus.h"

namespace tarnwick {

QString PrepRailStatus::text() const { return enumTitle(m_kind); }

} // namespace tarnwick
