#pragma once

#include "Support/Instant.h"
#include "Support/Json.h"

#include <QString>
#include <QUuid>

namespace tarnwick {

// One reserved automatic morning run of a day. A day sees at most three:
// the first at or after the cut-off, then two retries spaced out after a
// failed run.
struct MorningAutomaticAttempt {
    QUuid id;           // replaced when an interrupted attempt is re-booked
    QString day;        // the day key (`MorningDelivery::key`) it belongs to
    int count = 1;      // 1 for the day's first attempt, 2 and 3 for the retries
    Instant retryAfter; // the earliest moment of the next retry
    bool stopped = false; // the user stopped the day's retries

    // A fresh id; the first retry waits 15 minutes after `started`, a later
    // one 45 minutes, so a run that failed slowly is not hammered again.
    static MorningAutomaticAttempt make(const QString& day, int count, Instant started);

    // Only the first two attempts of the same day, not stopped, and only
    // from `retryAfter` on (that very second included).
    bool permitsRetry(const QString& day, Instant now) const;

    bool operator==(const MorningAutomaticAttempt&) const = default;
};

} // namespace tarnwick

namespace tarnwick::json {

// "id", "day", "count", "retryAfter", "stopped", all required.
template <>
struct Codec<MorningAutomaticAttempt> {
    static Value encode(const MorningAutomaticAttempt& value);
    static MorningAutomaticAttempt decode(const Node& node);
};

} // namespace tarnwick::json
