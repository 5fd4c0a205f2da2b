/*
 * Converts rectangles between Qt's downward y and the upward y of the placement geometry, and
 * gathers the attached displays. `constrainToDisplay` flips the frame and the displays, picks a
 * display and clamps there, then flips the result back. `currentDisplays` reads Qt's screens and
 * fills in work areas from the compositor where Qt reports none.
 */
#include "Windows/DisplayArea.h"

#include "TimelineGeometry/PlacementEngine.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

BottomLeftSpace::BottomLeftSpace(const std::vector<DisplayArea>& displays)
{
    // The edge is y plus height, as `QRect::bottom()` gives one less. Displays 1080 high at y 0
    // and y 200 give a base of 1280.
    for (const DisplayArea& display : displays)
        m_base = std::max(m_base, display.geometry.y() + display.geometry.height());
}

Rect BottomLeftSpace::toBottomLeft(const QRect& rect) const
{
    // With a base of 1080, a rectangle at y 100 and 50 high gets y 1080 - 150 = 930.
    return {.x = double(rect.x()),
        .y = double(m_base - (rect.y() + rect.height())),
        .width = double(rect.width()),
        .height = double(rect.height())};
}

QRect BottomLeftSpace::toTopLeft(const Rect& rect) const
{
    const int x = int(std::lround(rect.x));
    const int width = int(std::lround(rect.width));
    const int height = int(std::lround(rect.height));
    // The bottom edge is rounded and the top derived from it, so rounding the height moves only
    // the top. With a base of 1080, y 930 and height 50 give bottom 150 and top 100.
    const int bottom = int(std::lround(m_base - rect.y));
    return QRect(x, bottom - height, width, height);
}

QRect constrainToDisplay(const QRect& proposed, const std::vector<DisplayArea>& displays, std::size_t fallback,
    const std::function<Rect(const Rect& screen, const Rect& available)>& bounds)
{
    if (displays.empty())
        return proposed;
    const BottomLeftSpace space(displays);
    std::vector<Rect> frames;
    for (const DisplayArea& display : displays)
        frames.push_back(space.toBottomLeft(display.geometry));
    const Rect frame = space.toBottomLeft(proposed);
    // A fallback past the end becomes the last display: 5 of two displays gives 1. The empty list
    // has returned above, so the unsigned subtraction cannot wrap.
    const std::size_t index = PlacementEngine::targetScreenIndex(frame, frames).value_or(
        std::min(fallback, displays.size() - 1));
    return space.toTopLeft(PlacementEngine::clamp(frame, bounds(frames[index], space.toBottomLeft(displays[index].available))));
}

} // namespace tarnwick

#include "Platform/SwayLayout.h"

#include <QGuiApplication>
#include <QScreen>

namespace tarnwick {

std::vector<DisplayArea> withCompositorWorkAreas(std::vector<DisplayArea> displays, const std::vector<OutputArea>& outputs)
{
    for (DisplayArea& display : displays) {
        if (display.available != display.geometry)
            continue;
        const auto output = std::find_if(outputs.begin(), outputs.end(),
            [&](const OutputArea& area) { return area.geometry == display.geometry; });
        // With no matching output, or an empty usable area, the display keeps its whole rectangle
        // as work area.
        if (output != outputs.end() && !output->usable.isEmpty())
            display.available = output->usable.intersected(display.geometry);
    }
    return displays;
}

std::vector<DisplayArea> currentDisplays(std::size_t* primary, const CompositorLayout& compositor)
{
    std::vector<DisplayArea> displays;
    const QScreen* main = QGuiApplication::primaryScreen();
    bool withoutWorkArea = false;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The size before the push is the index this screen is about to get. If no screen matches,
        // the caller's value stays.
        if (primary && screen == main)
            *primary = displays.size();
        displays.push_back({.name = screen->name(), .geometry = screen->geometry(), .available = screen->availableGeometry()});
        withoutWorkArea = withoutWorkArea || displays.back().available == displays.back().geometry;
    }
    // The compositor is asked only when the X server leaves a display without one.
    if (!withoutWorkArea)
        return displays;
    return withCompositorWorkAreas(std::move(displays), compositor.outputAreas());
}

std::vector<DisplayArea> currentDisplays(std::size_t* primary) { return currentDisplays(primary, desktopCompositor()); }

} // namespace tarnwick
