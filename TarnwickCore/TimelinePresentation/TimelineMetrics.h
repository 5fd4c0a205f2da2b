#pragma once

#include "DomainModel/AppearanceOptions.h"
#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelineGeometry/AllDayBlockerPolicy.h"
#include "TimelineGeometry/DayFreeTail.h"

#include <QRectF>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

// The widget's vertical geometry, shared by the painters and the window's hit
// testing so that what is drawn and what is clicked agree. Points, origin at
// the top left of the timeline content, y growing downward; every fixed
// distance is multiplied by `scale`. Nothing is stored but the ten fields:
// every member recomputes its chain from them.
struct TimelineMetrics {
    double width = 0;
    double scale = 1;
    bool compact = false;
    std::optional<double> fittedHeight; // absent: the natural height
    bool footerEnabled = false;
    double blockHeight = 34; // unscaled
    TimeRulerPosition rulerPosition = TimeRulerPosition::bottom;
    bool hasBlockers = false;
    bool hasTimedEvents = false;
    // Today's free tail shows in the lanes. Read only beside all-day events
    // alone: the band then leaves the tail a readable line below it.
    bool hasFreeTail = false;

    bool operator==(const TimelineMetrics&) const = default;

    static double preferredHeight(bool compact, bool footer, double blockHeight, double scale);

    double height() const;
    // Dropped on a short widget even when asked for.
    bool showsFooter() const;
    double footerHeight() const;
    double contentHeight() const;
    QRectF footerAccessoryRect() const;
    int titleLineLimit() const { return compact ? 1 : 2; }

    double rulerLabelTop() const;
    double rulerTop() const;
    QRectF rulerRect() const;

    bool usesTopGap() const;
    double laneTop() const;
    double laneFloor() const;
    double blockerHeight() const;
    double timedLanesTop() const;
    // The free tail lies below the all-day band, never on it.
    double freeTailTop() const;
    // Today's free tail: visible as `DayFreeTail::visibleRect` finds it in
    // the lane area, then moved below the all-day band; it stops before the
    // first of `events` that starts after the tail.
    std::optional<QRectF> freeTailRect(const DayFreeTail& tail, const Viewport& viewport,
        const std::vector<Event>& events) const;
    double laneHeight() const; // never negative, at most scale × blockHeight
    double laneY(int lane) const;
    double belowLanesY() const;
    double collapsedStripHeight() const;
    double markerAnchorY() const;

    QRectF blockerRect(const AllDayBlockerSegment& segment) const;
    // Never wider than needed to end at the trailing edge; at least 1 point wide.
    QRectF overflowRect(const Overflow& overflow, const Viewport& viewport) const;
    // A zero-length event is a pin 8 × scale wide centred on its x, never stacked.
    QRectF eventRect(const RenderedEvent& event) const;
    // Frames of the annotation events placed in the first free lane around
    // the laid-out events (which get no entry); one that finds no lane goes
    // to the collapsed strip below the lanes. Frames that only share an edge
    // do not collide.
    std::map<QString, QRectF> eventFrames(const std::vector<RenderedEvent>& laidOut,
        const std::vector<RenderedEvent>& annotations) const;

private:
    int lanes() const { return compact ? 1 : 2; }
    double laneGap() const { return compact ? 0 : 2 * scale; }
    QRectF pinRect(double x, double y) const;
};

// The x of a date on a plot `width` wide. A window of no length (a horizon of
// 0 in a hand-edited settings file) is read as one minute long, so it never
// divides by zero.
double plotX(const Viewport& viewport, Instant date, double width);
// How far through the window the date lies, as a fraction; the same guard.
double viewportFraction(const Viewport& viewport, Instant date);

} // namespace tarnwick
