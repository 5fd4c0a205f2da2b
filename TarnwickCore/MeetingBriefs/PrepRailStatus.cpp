#include "MeetingBriefs/PrepRailStatus.h"

namespace tarnwick {

QString PrepRailStatus::text() const { return enumTitle(m_kind); }

bool startsReadyEmphasis(const std::optional<PrepRailStatus>& previous, const PrepRailStatus& current)
{
    if (!previous || current.kind() != PrepRailStatus::Kind::ready)
        return false;
    // An undated previous status never equals the ready one's date.
    return previous->date() != current.date();
}

} // namespace tarnwick
