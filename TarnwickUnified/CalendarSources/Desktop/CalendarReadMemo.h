#pragma once

#include "CalendarSources/Desktop/EventKitMapping.h"
#include "DomainModel/Event.h"
#include "Support/Instant.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// The events last read from each calendar, kept so that the periodic re-read
// of a calendar that did not change costs one property lookup instead of
// listing and parsing every component again.
//
// An entry answers only while everything its events were made from is the
// same: the calendar's revision (which its backend moves on every change),
// the store's count of change notifications, the range, zone and locale, and
// the calendar's own context. A calendar whose backend reports no revision is
// never kept. A read whose series were cut to the most one read holds is
// kept with that mark: the same conditions cut them the same way.
//
// Each calendar keeps the reads of its last few ranges: the timeline's range
// and the history a brief reads take turns, and one evicting the other would
// make every periodic re-read list and parse the whole calendar again.
//
// A kept read's events are shared, never copied out by the memo, and each
// kept read has a tag no other read of any memo has: a reader can say that
// its answer is made of the same kept reads as an earlier one without
// handing out their events again. A read handed over whole to its caller is
// kept as that very list, which then holds every calendar's events: each
// kept read is the part of it of its own calendar.
class CalendarReadMemo {
public:
    CalendarReadMemo();

    struct Conditions {
        QByteArray revision;
        std::uint64_t notifications = 0;
        Instant from;
        Instant to;
        QByteArray zone;
        QString locale;
        EventKitMapping::EventContext context;

        bool operator==(const Conditions&) const = default;
    };

    struct Kept {
        std::shared_ptr<const std::vector<Event>> events;
        // Set when `events` is a whole read shared with its caller: this
        // read's events are those of `events` of this calendar.
        std::optional<QString> calendarID;
        // How many events this read holds.
        std::size_t count = 0;
        // A series gave more than the read holds and was cut to its earliest.
        bool seriesCut = false;
        // Names this read among every one kept; set by keep().
        QByteArray tag;

        // Appends this read's events to `to`.
        void appendTo(std::vector<Event>& to) const;
    };

    // The most ranges kept for one calendar.
    static constexpr std::size_t rangesPerCalendar = 3;

    // What was kept for `calendarID` under exactly these conditions.
    const Kept* find(const QString& calendarID, const Conditions& conditions) const;
    // Keeps a read, in place of the calendar's read of the same range and of
    // any read that can no longer answer (an older revision, say); the
    // calendar's oldest range goes when it would hold more than
    // `rangesPerCalendar`. Gives the read's tag.
    QByteArray keep(const QString& calendarID, Conditions conditions, std::vector<Event> events, bool seriesCut);
    // The calendar's read tagged `tag` is from now on its part of `whole`,
    // the list a read handed over, which holds `count` events of it; the
    // copy it kept is let go of. Nothing when no such read is kept.
    void share(const QString& calendarID, const QByteArray& tag, std::shared_ptr<const std::vector<Event>> whole,
        std::size_t count);
    void forget(const QString& calendarID) { m_entries.erase(calendarID); }
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        Conditions conditions;
        Kept kept;
    };
    // Newest first.
    std::map<QString, std::vector<Entry>> m_entries;
    // A tag is this memo's own prefix and the read's number among those kept.
    QByteArray m_tagPrefix;
    std::uint64_t m_keptReads = 0;
};

} // namespace tarnwick
