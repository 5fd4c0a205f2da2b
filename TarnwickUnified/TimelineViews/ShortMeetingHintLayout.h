#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "TimelineGeometry/OverlapStack.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelinePresentation/ShortMeetingHints.h"
#include "TimelinePresentation/TimelineMetrics.h"

#include <QRectF>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace tarnwick {

class PresentationState;
struct Settings;
class TimelineLayout;
class WidgetGeometry;

// Which meetings of the timeline get a hint with their title beside the
// block, and where: a block too small to show the start of its own title, or
// a zero-length event, when a side of it is free of every block, banner, the
// now line, the free-day tail and earlier hints. Plot coordinates.
struct ShortMeetingHintLayout {
    // Views of the layout and the stacks it is read from, which outlive it:
    // a crowded day's tiles and stacks are megabytes, built again each tick.
    std::span<const RenderedEvent> meetings;
    TimelineMetrics metrics;
    // Context frames (event id to rect).
    std::map<QString, QRectF> frames;
    // Every event of every overlap stack: those get no hint, but for the
    // front event of one of `stacks` whose title does not fit beside the
    // stack's badge. Its hint goes beside its block, or else beside the
    // whole stack.
    QSet<QString> stackedEventIDs;
    std::span<const OverlapStack> stacks;
    std::vector<QRectF> blockerRects;
    // The now line's x, when now lies in the window.
    std::optional<double> nowX;
    double widgetHeight = 0;
    // What the free-day tail draws: its text and drawing.
    std::optional<QRectF> freeTail;
    MeetingBlockStyle style = MeetingBlockStyle::luminous;
    double fontSize = 12;
    EventTextSpacing spacing = EventTextSpacing::adaptive;
    bool twoLine = true;
    // The name a block shows for an event (its title or calendar's).
    std::function<QString(const Event&)> displayName;

    // Where the blockers, the free-day tail, the widget's height and the
    // settings are read.
    struct Sources {
        const Settings& settings;
        const WidgetGeometry& geometry;
        TimelineLayout& timeline;
        PresentationState& presentation;
        std::function<QString(const Event&)> displayName;
    };

    // Reads the blockers, now line, free-day tail and settings.
    static ShortMeetingHintLayout read(const Sources& sources, const Layout& layout, const TimelineMetrics& metrics,
        const std::map<QString, QRectF>& frames, const std::vector<OverlapStack>& stacks, const Viewport& viewport,
        Instant now);

    // Blocks, context frames, banners, the 10 × scale strip round the now
    // line and the free-day tail, in that order.
    std::vector<QRectF> obstacles() const;
    // The block cannot show the start of its own title, beside an overlap
    // badge that takes `badgeReserve` of its width.
    bool needsHint(const RenderedEvent& meeting, double badgeReserve = 0) const;
    // In meeting order.
    std::vector<ShortMeetingHint> hints() const;

    // The hint text's width: the UI font at 10 × scale, regular.
    static double hintTextWidth(const QString& text, double scale);
};

} // namespace tarnwick
