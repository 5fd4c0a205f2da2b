/*
 * Gives the presentation tests fixed zones, a fixed Monday and short helpers for times and events.
 */
#pragma once

#include "DomainModel/Event.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace tarnwick::testing {

inline const QTimeZone utc(QByteArrayLiteral("UTC"));
inline const QLocale english(QLocale::English, QLocale::UnitedStates);

// Monday 2024-05-06 00:00 UTC.
constexpr Instant mondayStart = Instant::fromUnixSeconds(1714953600);

// Hours may leave the day: monday(-2) is Sunday 22:00 and monday(33) is Tuesday 09:00.
inline Instant monday(int hour, int minute = 0, int second = 0)
{
    return mondayStart + (hour * 3600.0 + minute * 60.0 + second);
}

inline Event timed(const QString& id, Instant start, Instant end)
{
    return Event{.id = id, .title = QStringLiteral("Meeting ") + id, .start = start, .end = end};
}

} // namespace tarnwick::testing
