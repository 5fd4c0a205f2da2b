#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "Windows/DisplayArea.h"

#include <QRect>
#include <QSizeF>

#include <cstddef>
#include <optional>
#include <vector>

namespace tarnwick::WidgetPlacement {

// Where the widget goes, on the display its saved placement names.
//
// A desktop's bottom panel spans the whole width and keeps its tray and clock
// at the right end, exactly where the widget goes, so the widget never sits
// inside that strip: whenever the work area stops short of the display's
// bottom edge, the widget is placed against the work area instead of the
// display (by default 16 px from its right edge and 8 px above the panel; a
// saved `bottom` counts from the panel's top). The Dock fit's height rule (as
// high as the strip less 6) is for a widget inside the strip; above the panel
// it would only pin the widget at one height, whatever its block height,
// footer or edge resize ask for, so the widget keeps its own height. A panel
// of any height counts: a 28 px panel covered by the widget is as bad as a
// tall one. Without a bottom panel the display's own placement rules hold
// unchanged.
struct Request {
    std::vector<DisplayArea> displays;
    // The display to use when the placement names none that is attached
    // (the primary one).
    std::size_t fallback = 0;
    // The settings' width and the model's widget height.
    QSizeF size;
    std::optional<Placement> placement;
};

struct Result {
    QRect frame;
    // The display the frame lies on.
    QString displayName;

    bool operator==(const Result&) const = default;
};

// None without any display.
std::optional<Result> place(const Request& request);

// The placement that keeps `frame` where it is on `display` (the reverse of
// `place`): offsets from the right edge and the bottom reference, and the
// fractions of the free width and height.
Placement saved(const QRect& frame, const DisplayArea& display, const std::vector<DisplayArea>& displays);

} // namespace tarnwick::WidgetPlacement
