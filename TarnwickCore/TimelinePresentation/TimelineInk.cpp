/*
 * Picks one of two colours by the appearance; the timeline's ink is one such pair, black and white
 * with fixed opacities.
 */
#include "TimelinePresentation/TimelineInk.h"

namespace tarnwick {

InkColor appearanceColor(Appearance appearance, const InkColor& dark, const InkColor& light)
{
    return appearance == Appearance::darkText ? dark : light;
}

InkColor timelineInk(Appearance appearance)
{
    return appearanceColor(appearance, {.hex = QStringLiteral("000000"), .opacity = 0.88},
        {.hex = QStringLiteral("FFFFFF"), .opacity = 0.94});
}

} // namespace tarnwick
