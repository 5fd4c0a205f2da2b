#pragma once

#include "DomainModel/AppearanceOptions.h"

#include <QString>

namespace tarnwick {

// A colour as six hexadecimal digits and the opacity it is drawn at.
struct InkColor {
    QString hex;
    double opacity = 1;

    bool operator==(const InkColor&) const = default;
};

// The dark colour on a light widget (dark text), the light colour otherwise.
InkColor appearanceColor(Appearance appearance, const InkColor& dark, const InkColor& light);

// The monochrome ink of the timeline: black at 0.88 under dark text, else
// white at 0.94.
InkColor timelineInk(Appearance appearance);

} // namespace tarnwick
