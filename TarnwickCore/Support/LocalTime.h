#pragma once

#include "Support/Instant.h"

#include <QDate>
#include <QTimeZone>

namespace tarnwick::LocalTime {

// Wall-clock arithmetic in an explicit zone, never the user's current one.
//
// A wall-clock time resolves to the first instant that shows it: inside a
// daylight-saving gap that is the next existing time (the instant the clocks
// jump), and a time that repeats takes its first occurrence. Qt cannot be told
// which policy to use, so every local time in the code base goes through here.
Instant resolve(QDate date, int hour, int minute, int second, const QTimeZone& zone);

// The first instant of the given calendar day.
Instant startOfDay(QDate date, const QTimeZone& zone);

// The calendar day that holds the instant in the zone.
QDate dateOf(Instant instant, const QTimeZone& zone);

// The wall-clock date and time of the instant in the zone.
QDateTime localDateTime(Instant instant, const QTimeZone& zone);

// Seconds from the start of the instant's local day.
double secondsIntoDay(Instant instant, const QTimeZone& zone);

} // namespace tarnwick::LocalTime
