#pragma once

#include <QTime>

#include <cstdint>

namespace tarnwick::TimeOfDayMinutes {

// A stored minute of the day as the time pickers show it. Counted on the
// wall clock rather than as seconds after midnight, so a day that changes
// its clock still shows 07:15 for 435. A count of a day or more falls on a
// following day (1440 is 00:00 of the next); a negative one on an earlier.
struct Shown {
    QTime time;
    int dayOffset = 0;

    bool operator==(const Shown&) const = default;
};

Shown shown(std::int64_t minutes);

// What a chosen time stores: hour × 60 + minute, always below 1440; the day
// is never kept.
std::int64_t stored(QTime time);

} // namespace tarnwick::TimeOfDayMinutes
