#pragma once

#include "Support/Instant.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

// Day and time words of the timeline, always in an explicit zone: the day is
// found in the zone first, then only that calendar date is named, so the
// machine's own zone never leaks in.
namespace tarnwick::DateWords {

// The weekday in the locale's own words ("Monday", short "Mon").
QString weekday(Instant date, const QTimeZone& zone, const QLocale& locale, bool shortForm);
// The locale's full date style ("Monday, May 6, 2024" in American English).
QString fullDate(Instant date, const QTimeZone& zone, const QLocale& locale);
// The fixed "EEE d MMM yyyy" form ("Mon 6 May 2024").
QString shortDate(Instant date, const QTimeZone& zone, const QLocale& locale);
// 24-hour "HH:mm".
QString time(Instant date, const QTimeZone& zone);

} // namespace tarnwick::DateWords
