/*
 * Reads the time and the reduced-motion answer afresh on each call, storing neither.
 */
#include "PrepViews/PrepPanelSources.h"

#include "AppModel/PresentationClock.h"
#include "AppModel/WindowHooks.h"

namespace tarnwick {

Instant PrepPanelSources::now() const { return clock.currentDate(); }

// An unset hook counts as motion not being reduced.
bool PrepPanelSources::reduceMotion() const { return hooks.reduceMotion && hooks.reduceMotion(); }

} // namespace tarnwick
