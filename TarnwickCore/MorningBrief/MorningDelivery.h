#pragma once

#include "Support/Instant.h"

#include <QString>
#include <QTimeZone>

#include <optional>

// When the automatic morning brief starts: the day key and the due rule.
// Calendar values are Gregorian in the zone passed in, never the process's.
namespace tarnwick::MorningDelivery {

// The local date of `now` in `zone` as "yyyy-MM-dd", "|" and the zone's
// identifier ("2026-03-09|Europe/Berlin"). The same date in two zones gives
// two keys, so a brief published under one zone does not cover the other.
QString key(Instant now, const QTimeZone& zone);

// Whether the automatic brief should start now: a weekday, from `minutes`
// after local midnight on (that minute included), not on low battery, and
// neither reserved today (`previousAttempt`, a day key) nor published today
// (`publishedDay` "yyyy-MM-dd" and `publishedZone` of the latest
// publication's run).
bool due(Instant now, const QTimeZone& zone, int minutes, bool lowBattery, const std::optional<QString>& previousAttempt,
         const std::optional<QString>& publishedDay, const std::optional<QString>& publishedZone);

} // namespace tarnwick::MorningDelivery
