#pragma once

#include "Support/Instant.h"

#include <QString>

#include <optional>

namespace tarnwick::GoogleCalendarTimestamp {

// Google's RFC 3339 event times, read strictly: "yyyy-MM-ddTHH:mm:ss", an
// optional fraction of one to nine digits, and an optional "Z" or "±hh:mm".
// Every calendar field is checked, so a 30th of February or a leap second is
// refused rather than rolled over.
//
// A time without a zone part is a wall-clock time in `timeZone` (an IANA
// identifier). It must name exactly one instant there: a time skipped when
// daylight-saving time begins, or repeated when it ends, is refused, as is a
// missing or unknown zone. With a zone part `timeZone` is not consulted.
std::optional<Instant> parse(const QString& text, const std::optional<QString>& timeZone);

} // namespace tarnwick::GoogleCalendarTimestamp
