/*
 * Works out where the meeting details stand, as arithmetic on rectangles with no window touched.
 * PopoverAnchor::rect finds the piece of timeline to stand next to. With an anchor in global
 * coordinates, displayFor picks the display, width and fittingHeight fit the size to its work
 * area, and frame turns that size into the final rectangle. Nothing is kept between calls: a
 * corner to hold on to comes in as `stable`.
 */
#include "Windows/MeetingDetailPlacement.h"

#include "TimelineGeometry/PlacementEngine.h"
#include "TimelineViews/TimelineScene.h"

#include <algorithm>

namespace tarnwick {

namespace PopoverAnchor {

QRectF rect(const TimelineScene& scene, const QStringList& selected)
{
    using Kind = TimelineScene::ItemKind;
    const auto holdsSelected = [&](const TimelineScene::Item& item) {
        return std::any_of(item.ids.begin(), item.ids.end(), [&](const QString& id) { return selected.contains(id); });
    };
    // Scans the items in scene order, so the first of several matches wins. The pointer leads into
    // scene.items; only a copy of its rect leaves the function.
    const auto first = [&](auto accepts) -> const TimelineScene::Item* {
        const auto found = std::find_if(scene.items.begin(), scene.items.end(),
            [&](const TimelineScene::Item& item) { return accepts(item.kind) && holdsSelected(item); });
        return found == scene.items.end() ? nullptr : &*found;
    };
    if (!selected.isEmpty()) {
        if (const auto* item = first([](Kind kind) { return kind == Kind::meeting; }))
            return item->rect;
        if (const auto* item = first([](Kind kind) { return kind != Kind::meeting && kind != Kind::blocker; }))
            return item->rect;
        if (const auto* item = first([](Kind kind) { return kind == Kind::blocker; }))
            return item->rect;
    }
    return scene.metrics.footerAccessoryRect().translated(scene.plotMinX, 0);
}

} // namespace PopoverAnchor

namespace DetailPlacement {

std::optional<std::size_t> displayFor(
    const QRect& anchor, const QRect& widget, const std::vector<DisplayArea>& displays, std::size_t fallback)
{
    if (displays.empty())
        return std::nullopt;
    const BottomLeftSpace space(displays);
    // Same order as `displays`, so an index found here is valid there too.
    std::vector<Rect> frames;
    for (const DisplayArea& display : displays)
        frames.push_back(space.toBottomLeft(display.geometry));
    if (auto index = PlacementEngine::targetScreenIndex(space.toBottomLeft(anchor), frames))
        return index;
    if (auto index = PlacementEngine::targetScreenIndex(space.toBottomLeft(widget), frames))
        return index;
    // A fallback past the end becomes the last display: 5 with two displays gives 1.
    return std::min(fallback, displays.size() - 1);
}

int width(const QRect& visible, double preferredWidth)
{
    // Clamped while still a double, so a huge setting cannot overflow the int: 900 becomes 720.
    // The work area comes last and beats the minimum: 400 wide gives 384.
    const int preferred = int(std::clamp(preferredWidth, double(minimumWidth), double(maximumWidth)));
    return std::min(std::max(visible.width() - sizeMargin, 1), preferred);
}

int fittingHeight(const QRect& visible, int contentHeight)
{
    return std::min(std::max(contentHeight, minimumHeight), std::max(visible.height() - sizeMargin, 1));
}

QRect frame(const QRect& anchor, const QRect& widget, const QRect& visible, int width, int fittingHeight,
    const std::optional<StableOrigin>& stable)
{
    // Exclusive right and bottom edges throughout.
    const int visibleRight = visible.x() + visible.width();
    const int visibleBottom = visible.y() + visible.height();

    // 1. A kept corner while the widget has not moved.
    if (stable && stable->widget == widget) {
        const int w = std::min(width, visible.width());
        const int h = std::min(fittingHeight, visible.height());
        const int x = std::min(std::max(stable->bottomLeft.x(), visible.x()), visibleRight - w);
        // The top follows from the kept bottom: with the bottom at 800, a height of 300 starts at
        // 500 and one of 400 at 400. No screen margin applies on this path.
        const int y = std::max(std::min(stable->bottomLeft.y() - h, visibleBottom - h), visible.y());
        return QRect(x, y, w, h);
    }

    const int height = std::min(std::max(visible.height() - sizeMargin, 1), fittingHeight);

    // 2. Centred over the meeting, 8 inside the work area; the left margin
    // wins when it is too narrow.
    const double midX = anchor.x() + anchor.width() / 2.0;
    int x = int(std::lround(midX - width / 2.0));
    // An anchor at 100, 50 wide, with a width of 420 gives -85, moved to 8 when the work area
    // starts at 0.
    x = std::max(x, visible.x() + screenMargin);
    x = std::min(x, std::max(visibleRight - width - screenMargin, visible.x() + screenMargin));

    // 3. Above the widget, else below it.
    int y = widget.y() - gap - height;
    // With the work area starting at 0, a widget at y 40, 60 high, and a height of 300 give -262,
    // so the panel goes below, at 102 if there is room.
    if (y < visible.y() + screenMargin)
        y = std::min(visibleBottom - screenMargin - height, widget.y() + widget.height() + gap);

    // 4. Inside the work area, the bottom margin winning.
    y = std::min(visibleBottom - height - screenMargin, std::max(visible.y() + screenMargin, y));
    return QRect(x, y, width, height);
}

} // namespace DetailPlacement

} // namespace tarnwick
