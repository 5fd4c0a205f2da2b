/*
 * Takes the current time from the presentation clock, not from `clock`.
 */
#include "AdaptiveViews/AdaptiveViewSources.h"

#include "AppModel/PresentationClock.h"

namespace tarnwick {

Instant AdaptiveViewSources::now() const { return presentationClock.currentDate(); }

} // namespace tarnwick
