#pragma once

#include "DomainModel/Event.h"
#include "Support/LocalTime.h"

#include "DomainModel/TimelineLayoutRecords.h"
#include "Support/Text.h"

#include <QDate>
#include <QTimeZone>

#include <ostream>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace tarnwick {

inline void PrintTo(Instant instant, std::ostream* out)
{
    *out << instant.toDateTime().toString(Qt::ISODateWithMs).toStdString() << " (" << instant.secondsSinceReferenceDate
         << ")";
}

inline void PrintTo(const Viewport& viewport, std::ostream* out)
{
    PrintTo(viewport.start, out);
    *out << " .. ";
    PrintTo(viewport.end, out);
}

} // namespace tarnwick

namespace tarnwick::testing::days {

// New York: its spring-forward day (2026-03-08) is 23 hours long and its
// fall-back day (2026-11-01) 25 hours, both changing at 02:00.
inline QTimeZone newYork()
{
    return QTimeZone("America/New_York");
}

// A plain weekday, Wednesday 2026-03-04, and the two daylight-saving days.
inline const QDate plainDay{2026, 3, 4};
inline const QDate springForward{2026, 3, 8};
inline const QDate fallBack{2026, 11, 1};

// A wall-clock time in New York.
inline Instant ny(QDate date, int hour, int minute = 0, int second = 0)
{
    return LocalTime::resolve(date, hour, minute, second, newYork());
}

inline Event meeting(QString id, Instant start, Instant end)
{
    return Event{.id = std::move(id), .title = "Meeting", .start = start, .end = end,
        .attachments = std::vector<EventAttachment>{}};
}

inline Event contextEvent(QString id, Instant start, Instant end)
{
    Event event = meeting(std::move(id), start, end);
    event.category = Category::context;
    return event;
}

// A busy all-day meeting: an all-day blocker.
inline Event allDay(QString id, QDate date, int days = 1)
{
    Event event = meeting(std::move(id), LocalTime::startOfDay(date, newYork()),
        LocalTime::startOfDay(date.addDays(days), newYork()));
    event.allDay = true;
    return event;
}

inline QStringList ids(const std::vector<Event>& events)
{
    QStringList result;
    for (const Event& event : events)
        result.append(event.id);
    return result;
}

} // namespace tarnwick::testing::days
