#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/SharedEvent.h"
#include "Support/Instant.h"

#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <vector>

namespace tarnwick {

// The visible time window of a timeline, and the only mapping from time to
// horizontal position. Spans are half-open: the window covers start <= t < end.
struct Viewport {
    Instant start;
    Instant end;

    bool operator==(const Viewport&) const = default;

    // From 15 minutes before `now`, `minutes` long, and never shorter than
    // one minute.
    static Viewport near(Instant now, int minutes);

    // The working window of the calendar day (in `zone`) holding `containing`.
    // Hours are wall-clock times: one inside a daylight-saving gap moves to
    // the next existing time, a repeated one takes its first occurrence. An
    // end hour of 24 is the next local midnight, so the window follows the
    // real length of a 23- or 25-hour day. Never shorter than one minute.
    static Viewport day(Instant containing, int startHour, int endHour, const QTimeZone& zone);

    // Position of `date` on a plot `width` points wide; not clamped. A window
    // shorter than a minute is measured as one minute long.
    double x(Instant date, double width) const;
    // Width in points of the part of [from, to] inside the window.
    double visibleWidth(Instant from, Instant to, double width) const;
    bool contains(Instant date) const;
};

// One event placed on the strip.
struct RenderedEvent {
    SharedEvent event;
    double x = 0;
    double width = 0;
    int lane = 0; // context events are always lane 0
    bool clippedLeft = false;
    bool clippedRight = false;
    // Set by overlap-stack presentation, at most 2 each: how many tiles of the
    // same stack and lane are painted after this one, and how many tiles that
    // stack has on the lane minus one.
    int stackDepth = 0;
    int stackLevels = 0;

    bool operator==(const RenderedEvent&) const = default;

    const QString& id() const { return event->id; }

    // How many lanes the cluster of events joined to this one by chains of
    // overlaps occupies among `events` (touching ends do not overlap); at
    // least this event's own lane + 1, whatever the order of `events`.
    int laneCount(const std::vector<RenderedEvent>& events) const;

    // The tile rectangle (top-left origin) moved down by one step per depth
    // and shortened by one step per level.
    QRectF stackedRect(const QRectF& rect, double scale) const;
};

// A span of time and the events sharing it: hidden lanes, or conflicts.
struct Overflow {
    Instant start;
    Instant end;         // equals start for the span of a zero-length event
    QStringList eventIDs; // sorted by code point

    bool operator==(const Overflow&) const = default;

    // "<start as Unix seconds>-<id>,<id>…"; the end is not part of it.
    QString id() const;
};

// The complete result of a timeline lane layout.
struct Layout {
    std::vector<RenderedEvent> meetings;
    std::vector<RenderedEvent> context; // drawn behind the meetings in lane 0
    std::vector<Overflow> overflow;     // spans where meetings beyond the lane limit were hidden
    std::vector<Overflow> conflicts;    // spans where two meetings in one lane overlap

    bool operator==(const Layout&) const = default;
};

} // namespace tarnwick
