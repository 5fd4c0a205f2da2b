#pragma once

namespace tarnwick::MorningBrief {

// The morning-brief shortcut beside the now line hides at 10:00 at the latest.
inline constexpr int latestShortcutMinutes = 600;

} // namespace tarnwick::MorningBrief
