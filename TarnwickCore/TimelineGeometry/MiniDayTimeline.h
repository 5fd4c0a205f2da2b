#pragma once

#include "Support/Instant.h"
#include "TimelineGeometry/DayOverview.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <vector>

namespace tarnwick {

// One day condensed to the occupancy of its working window, 9:00 to 18:00
// in the given zone. Positions are fractions of that window (0 at its start,
// 1 at its end), so any width can draw it.
struct MiniDayTimeline {
    // An elementary slice of the window occupied by at least one event.
    struct Segment {
        QStringList eventIDs; // never empty, in event order
        double left = 0;
        double width = 0; // greater than 0

        bool operator==(const Segment&) const = default;

        QString eventID() const { return eventIDs.front(); }
        // "<first id>:<left>", e.g. "e1:0.25".
        QString id() const;
    };

    // A half-open occupied stretch of the window.
    struct BusyRange {
        double lower = 0;
        double upper = 0;

        bool operator==(const BusyRange&) const = default;
    };

    Instant start; // 9:00 of the day
    Instant end;   // 18:00 of the day
    std::vector<Segment> segments;
    std::vector<BusyRange> busyRanges; // adjacent segments merged
    int maxConcurrent = 0;
    int overlappingCount = 0; // distinct events sharing a slice with another
    int outsideCount = 0;     // events entirely outside the window
    int instantCount = 0;     // zero-length events inside the window

    MiniDayTimeline() = default;
    MiniDayTimeline(const DaySummary& summary, const QTimeZone& zone);

    bool operator==(const MiniDayTimeline&) const = default;
};

} // namespace tarnwick
