/*
 * Finds what lies under a point in the last painted scene and ranks the finds into the one action
 * a click there has. Tests over timeline items first require a timeline scene and an x inside the
 * plot, then search the scene's item list. clickAt asks the single tests in a fixed order and the
 * first match wins. emptyStripAt and acceptsMouse build on clickAt, so what lets input through
 * agrees with what can be clicked. Nothing is kept between calls.
 */
#include "Windows/WidgetHitTest.h"

#include <algorithm>

namespace tarnwick::WidgetHitTest {

namespace {

using Kind = TimelineScene::ItemKind;

// Only x is checked here, with both ends included; the item rectangles settle y. With plotMinX 40
// and plotWidth 200, x from 40 to 240 passes.
bool onPlot(const TimelineScene& scene, QPointF point)
{
    if (scene.state != WidgetState::timeline)
        return false;
    const double x = point.x() - scene.plotMinX;
    return x >= 0 && x <= scene.plotWidth;
}

QRectF widened(const QRectF& rect)
{
    if (rect.width() >= minimumHitWidth)
        return rect;
    // The missing width is split evenly: a block from x 100 to 106 lacks 8, grows by 4 on each
    // side and is hit from 96 to 110. Height stays as painted.
    const double grow = (minimumHitWidth - rect.width()) / 2;
    return rect.adjusted(-grow, 0, grow, 0);
}

bool inFooter(const TimelineScene& scene, QPointF point)
{
    // The boundary y belongs to the footer already, and there is no lower limit.
    return scene.footer && point.y() >= scene.metrics.contentHeight();
}

} // namespace

QStringList hitEvents(const TimelineScene& scene, QPointF point)
{
    if (!onPlot(scene, point))
        return {};
    // 1. Exact pass, topmost block first.
    for (auto it = scene.items.rbegin(); it != scene.items.rend(); ++it) {
        // The reverse walk meets the last listed block first, so where blocks overlap one block
        // alone answers.
        if (it->kind == Kind::meeting && it->rect.contains(point))
            return it->ids;
    }
    // 2. An all-day band stands for all of its events.
    QStringList ids;
    for (const TimelineScene::Item& item : scene.items) {
        if (item.kind == Kind::blocker && item.rect.contains(point))
            ids += item.ids;
    }
    // A band ends the search here, so a thin block beside the point is not reached while the point
    // lies on a band.
    if (!ids.isEmpty())
        return ids;
    // 3. Thin blocks, widened, in layout order.
    for (const TimelineScene::Item& item : scene.items) {
        if (item.kind != Kind::meeting || !widened(item.rect).contains(point))
            continue;
        for (const QString& id : item.ids) {
            // Overlapping widened blocks can share an event; the check keeps each id once, at its
            // first place.
            if (!ids.contains(id))
                ids.push_back(id);
        }
    }
    return ids;
}

bool isOverEvent(const TimelineScene& scene, const std::optional<QString>& id, QPointF point)
{
    if (!onPlot(scene, point))
        return false;
    for (auto it = scene.items.rbegin(); it != scene.items.rend(); ++it) {
        // The topmost meeting under the point settles the answer, even when it lacks the id and a
        // band below has it.
        if (it->kind == Kind::meeting && it->rect.contains(point))
            return !id || it->ids.contains(*id);
    }
    return std::any_of(scene.items.begin(), scene.items.end(), [&](const TimelineScene::Item& item) {
        return item.kind == Kind::blocker && item.rect.contains(point) && (!id || item.ids.contains(*id));
    });
}

std::optional<QString> overlapStackAt(const TimelineScene& scene, QPointF point)
{
    if (!onPlot(scene, point))
        return std::nullopt;
    for (auto it = scene.items.rbegin(); it != scene.items.rend(); ++it) {
        // A badge without ids is passed over, which keeps front() valid.
        if (it->kind == Kind::overlapBadge && !it->ids.isEmpty() && it->rect.contains(point))
            return it->ids.front();
    }
    return std::nullopt;
}

std::optional<QStringList> markerAt(const TimelineScene& scene, QPointF point)
{
    if (!onPlot(scene, point))
        return std::nullopt;
    // Overflow markers first, then conflicts, as the layout lists them.
    for (const Kind kind : {Kind::overflow, Kind::conflict}) {
        // The whole list is searched for one kind before the next, so an overflow marker wins over
        // a conflict marker listed before it.
        for (const TimelineScene::Item& item : scene.items) {
            if (item.kind == kind && item.rect.contains(point))
                return item.ids;
        }
    }
    return std::nullopt;
}

QStringList overflowEventIDs(const TimelineScene& scene)
{
    QStringList ids;
    for (const TimelineScene::Item& item : scene.items) {
        if (item.kind == Kind::overflow)
            ids += item.ids;
    }
    ids.removeDuplicates();
    ids.sort();
    return ids;
}

std::optional<FooterItem> footerControlAt(const TimelineScene& scene, QPointF point)
{
    if (!inFooter(scene, point))
        return std::nullopt;
    // inFooter has made sure that a footer exists. The footer is asked in its own coordinates:
    // point y 50 with an origin y of 44 becomes 6.
    return scene.footer->itemAt(point - scene.footerOrigin);
}

WidgetClick clickAt(const WidgetSurface& surface, QPointF point)
{
    // No scene, move mode or the day zoom gives kind none, so emptyStripAt is true everywhere in
    // these states.
    if (!surface.scene || surface.moving || surface.dayZoom)
        return {};
    const TimelineScene& scene = *surface.scene;
    if (scene.state == WidgetState::setup) {
        if (surface.setupRect && surface.setupRect->contains(point))
            return {.kind = WidgetClickKind::calendarSetup};
        return {};
    }
    if (scene.state == WidgetState::nextDaysOverview) {
        if (surface.upNextRect && surface.upNextRect->contains(point))
            return {.kind = WidgetClickKind::upNextDay};
        return {};
    }
    if (surface.backRect && surface.backRect->contains(point))
        return {.kind = WidgetClickKind::back};
    if (surface.morningShortcut && surface.morningShortcut->contains(point))
        return {.kind = WidgetClickKind::morningBrief};
    // The badge is asked before markers and meetings, because its rectangle can lie over a block
    // that would otherwise take the click.
    if (auto stack = overlapStackAt(scene, point))
        return {.kind = WidgetClickKind::rotateStack, .ids = {*stack}};
    // A footer point skips markers and meetings altogether, even where an item's rectangle reaches
    // down into the footer.
    if (!inFooter(scene, point)) {
        if (auto ids = markerAt(scene, point))
            return {.kind = WidgetClickKind::markers, .ids = *ids};
        if (QStringList ids = hitEvents(scene, point); !ids.isEmpty())
            return {.kind = WidgetClickKind::events, .ids = ids};
        return {};
    }
    if (auto control = footerControlAt(scene, point))
        return {.kind = WidgetClickKind::footer, .footer = control->piece};
    return {};
}

bool emptyStripAt(const WidgetSurface& surface, QPointF point)
{
    return clickAt(surface, point).kind == WidgetClickKind::none;
}

bool acceptsMouse(const WidgetSurface& surface, QPointF point)
{
    const QRectF bounds(QPointF(0, 0), surface.size);
    // Only a locked strip at rest can refuse input. Move mode has to be let out here, since
    // clickAt finds nothing then and would call the whole strip empty.
    if (!bounds.contains(point) || surface.moving || !surface.positionLocked)
        return true;
    return !emptyStripAt(surface, point);
}

} // namespace tarnwick::WidgetHitTest
