#pragma once

#include "Platform/CompositorLayout.h"
#include "TimelineGeometry/Geometry.h"

#include <QRect>
#include <QString>

#include <cstddef>
#include <functional>

#include <vector>

namespace tarnwick {

// One display as the window system reports it, in Qt's global coordinates
// (origin top left, y down).
struct DisplayArea {
    // `QScreen::name()`: the key a saved placement names its display by.
    QString name;
    QRect geometry;
    // The work area: the display less the panels' reserved strips
    // (`_NET_WORKAREA` or struts), as `QScreen::availableGeometry()` gives it.
    QRect available;

    bool operator==(const DisplayArea&) const = default;
};

// The placement geometry counts y upward from the bottom of the desktop, as
// the bottom offsets it stores do. This is the one place where Qt's
// rectangles are flipped into it and back: `base` is the lowest edge of all
// displays, so one flip serves every display alike.
class BottomLeftSpace {
public:
    explicit BottomLeftSpace(const std::vector<DisplayArea>& displays);

    Rect toBottomLeft(const QRect& rect) const;
    QRect toTopLeft(const Rect& rect) const;

private:
    int m_base = 0;
};

// Keeps a frame (Qt's coordinates) on the display it overlaps most, else on
// `fallback`, inside the bounds that `bounds` gives for that display from its
// frame and its work area (both counted from the bottom).
QRect constrainToDisplay(const QRect& proposed, const std::vector<DisplayArea>& displays, std::size_t fallback,
    const std::function<Rect(const Rect& screen, const Rect& available)>& bounds);

} // namespace tarnwick

namespace tarnwick {

// The displays with the work areas a compositor knows where the X server
// has none (its root without `_NET_WORKAREA`, so each display's work area is
// the whole display): a display takes the usable area of the output of its
// very rectangle. A work area the X server has is kept.
std::vector<DisplayArea> withCompositorWorkAreas(std::vector<DisplayArea> displays, const std::vector<OutputArea>& outputs);

// The attached displays in the window system's order, with the work areas
// `compositor` adds; `primary` receives the index of the primary one.
std::vector<DisplayArea> currentDisplays(std::size_t* primary, const CompositorLayout& compositor);
// As above, on the desktop the windows are on.
std::vector<DisplayArea> currentDisplays(std::size_t* primary = nullptr);

} // namespace tarnwick
