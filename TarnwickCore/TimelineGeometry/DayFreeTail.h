#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "Support/Instant.h"

#include <QRectF>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace tarnwick {

// The free rest of today: from the end of the last event still to come (or
// from now) to the next local midnight.
struct DayFreeTail {
    bool hasAllDayCommitment = false; // an all-day event today not marked free
    Instant start;
    Instant end;
    bool evening = false; // made at 17:00 or later

    bool operator==(const DayFreeTail&) const = default;

    static QString message() { return QStringLiteral("Free for the rest of the day"); }

    QString label() const;
    // A system icon name.
    QString symbol() const;

    // None when nothing is left of today. Pending invitations count like
    // accepted ones; cancelled events never do.
    static std::optional<DayFreeTail> make(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
        bool includeDeclined);

    // Where the tail is drawn on a strip, or none when it is off the window,
    // the strip is lower than 20 points or the tail narrower than 72 (both at
    // scale 1). It stops 4 points before the next event when one is given.
    std::optional<QRectF> visibleRect(const Viewport& viewport, double width, double top, double height,
        double scale, std::optional<Instant> nextEventStart) const;
};

} // namespace tarnwick
