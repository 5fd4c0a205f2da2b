#pragma once

#include "Support/Instant.h"

#include <QDate>
#include <QString>

#include <optional>

// The ISO 8601 forms that the agent contracts and the brief files exchange.
// The readers are strict: ASCII digits in fixed places, a real Gregorian day,
// a real time of day (no 24:00, no leap second), and an instant whose UTC
// form has a four-digit year, so that whatever they accept the writer writes
// back as it was read.
namespace tarnwick::Iso8601 {

// "2025-03-04T09:30:00Z": UTC, whole seconds (a fraction is dropped).
QString text(Instant instant);

// "2025-03-04T09:30:00Z" or the same with "+02:00" in place of "Z"; no
// fractional seconds.
std::optional<Instant> dateTime(const QString& text);

// As `dateTime`, and also with fractional seconds ("09:30:00.250Z"), kept
// exactly as written.
std::optional<Instant> dateTimeWithFractions(const QString& text);

// "2025-03-04": zero-padded, a day that exists, no time and no zone.
std::optional<QDate> day(const QString& text);

} // namespace tarnwick::Iso8601
