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
// saved `bottom` counts from the panel's top). Fitting to the panel keeps only
// its height rule (as high as the strip less 6). A panel of any height
// counts, not only the 38 px and more that the fit needs: a 28 px panel
// covered by the widget is as bad as a tall one. Without a bottom panel the
// display's own placement rules hold unchanged.
struct Request {
    std::vector<DisplayArea> displays;
    // The display to use when the placement names none that is attached
    // (the primary one).
    std::size_t fallback = 0;
    // The settings' width and the model's widget height.
    QSizeF size;
    // The content's natural height, which fitting to the panel caps.
    double naturalHeight = 0;
    std::optional<Placement> placement;
    // The compact widget is asked to be as high as the bottom panel.
    bool fitPanelHeight = false;
};

struct Result {
    QRect frame;
    // The display the frame lies on.
    QString displayName;
    // The height that fitting to the panel imposes; none without the fit.
    std::optional<double> availableHeight;

    bool operator==(const Result&) const = default;
};

// None without any display.
std::optional<Result> place(const Request& request);

// The placement that keeps `frame` where it is on `display` (the reverse of
// `place`): offsets from the right edge and the bottom reference, and the
// fractions of the free width and height.
Placement saved(const QRect& frame, const DisplayArea& display, const std::vector<DisplayArea>& displays);

} // namespace tarnwick::WidgetPlacement
