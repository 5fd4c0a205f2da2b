#pragma once

#include "Support/Enum.h"
#include "TimelineViews/TimelineFooter.h"
#include "TimelineViews/TimelineScene.h"

#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <optional>

namespace tarnwick {

// What a click at a point of the widget does.
enum class WidgetClickKind { none, calendarSetup, upNextDay, back, morningBrief, rotateStack, markers, events, footer };

template <>
struct EnumTraits<WidgetClickKind> {
    static constexpr std::array entries{
        EnumEntry<WidgetClickKind>{WidgetClickKind::none, "none"},
        EnumEntry<WidgetClickKind>{WidgetClickKind::calendarSetup, "calendarSetup"},
        EnumEntry<WidgetClickKind>{WidgetClickKind::upNextDay, "upNextDay"},
        EnumEntry<WidgetClickKind>{WidgetClickKind::back, "back"},
        EnumEntry<WidgetClickKind>{WidgetClickKind::morningBrief, "morningBrief"},
        EnumEntry<WidgetClickKind>{WidgetClickKind::rotateStack, "rotateStack"},
        EnumEntry<WidgetClickKind>{WidgetClickKind::markers, "markers"},
        EnumEntry<WidgetClickKind>{WidgetClickKind::events, "events"},
        EnumEntry<WidgetClickKind>{WidgetClickKind::footer, "footer"},
    };
};

struct WidgetClick {
    WidgetClickKind kind = WidgetClickKind::none;
    // The events of a marker or of the hit blocks; the stack of a badge.
    QStringList ids;
    std::optional<FooterPiece> footer;

    bool operator==(const WidgetClick&) const = default;
};

// The painted scene and the few areas outside it, as one evaluation of the
// pointer sees them. Widget coordinates: origin top left, y down.
struct WidgetSurface {
    const TimelineScene* scene = nullptr;
    QSizeF size;
    bool moving = false;
    bool dayZoom = false;
    bool positionLocked = false;
    std::optional<QRectF> setupRect;       // the setup row, while a setup state shows
    std::optional<QRectF> upNextRect;      // the up-next area of the empty day, with a known day
    std::optional<QRectF> backRect;        // the way back from a previewed day
    std::optional<QRectF> morningShortcut; // widget coordinates
};

// The hit tests of the widget as pure functions of what was painted, so the
// pointer hits exactly what the user sees.
namespace WidgetHitTest {

// Blocks narrower than this are hit as if they were this wide, centred.
inline constexpr double minimumHitWidth = 14;

// Meetings under a point: the topmost exact block; else every event of the
// all-day bands there; else every block within the widened width, in
// layout order. Empty off the plot and away from the timeline.
QStringList hitEvents(const TimelineScene& scene, QPointF point);
// Exactly over a block or band (no widening); with an id, over that event's.
bool isOverEvent(const TimelineScene& scene, const std::optional<QString>& id, QPointF point);
// The stack whose count badge lies under the point.
std::optional<QString> overlapStackAt(const TimelineScene& scene, QPointF point);
// The events behind the overflow or conflict marker under the point.
std::optional<QStringList> markerAt(const TimelineScene& scene, QPointF point);
// All events hidden behind overflow markers, each once, ascending.
QStringList overflowEventIDs(const TimelineScene& scene);
// The clickable footer piece under the point.
std::optional<FooterItem> footerControlAt(const TimelineScene& scene, QPointF point);

// What a click at the point does.
WidgetClick clickAt(const WidgetSurface& surface, QPointF point);
// Nothing to click there: no meeting (widened), badge, marker or control.
bool emptyStripAt(const WidgetSurface& surface, QPointF point);
// Whether the window takes the pointer's input at the point. A locked strip
// lets clicks on its empty parts fall to the window beneath. Outside the
// strip input stays whole: the pointer is read seldom there, and a click
// just after entering must not miss the strip.
bool acceptsMouse(const WidgetSurface& surface, QPointF point);

} // namespace WidgetHitTest

} // namespace tarnwick
