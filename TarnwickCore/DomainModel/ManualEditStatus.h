#pragma once

#include <QLatin1String>

// What the app model tells the user about manual edits around an update or
// quit; the persistence barrier itself holds no texts.
namespace tarnwick::ManualEditStatus {

inline constexpr QLatin1String notSubmitted{
    "An update or quit is being prepared. Your edit was not submitted; retry when it finishes."};
inline constexpr QLatin1String notSaved{
    "A recent edit could not be saved. Retry the edit before updating or quitting."};

} // namespace tarnwick::ManualEditStatus
