#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"

#include <QStringList>

#include <vector>

#include <type_traits>

namespace tarnwick::testing {

// Monday 2024-05-06 00:00 UTC; the geometry is zone-free, so times are UTC.
constexpr Instant dayStart = Instant::fromUnixSeconds(1714953600);

inline Instant at(int hour, int minute = 0, int second = 0)
{
    return dayStart + (hour * 3600.0 + minute * 60.0 + second);
}

inline Event meeting(const QString& id, Instant start, Instant end)
{
    return Event{.id = id, .title = QStringLiteral("Meeting ") + id, .start = start, .end = end,
        .attachments = std::vector<EventAttachment>{}};
}

inline Event contextEntry(const QString& id, Instant start, Instant end)
{
    Event event = meeting(id, start, end);
    event.title = QStringLiteral("Context ") + id;
    event.category = Category::context;
    return event;
}

inline Event allDayBlocker(const QString& id, Instant start, Instant end)
{
    Event event = meeting(id, start, end);
    event.title = QStringLiteral("Blocker ") + id;
    event.allDay = true;
    return event;
}

template <class Records>
QStringList idsOf(const Records& records)
{
    QStringList ids;
    for (const auto& record : records) {
        if constexpr (requires { record.event; })
            ids.append(record.event->id);
        else if constexpr (std::is_pointer_v<std::decay_t<decltype(record)>>)
            ids.append(record->id);
        else
            ids.append(record.id);
    }
    return ids;
}

} // namespace tarnwick::testing
