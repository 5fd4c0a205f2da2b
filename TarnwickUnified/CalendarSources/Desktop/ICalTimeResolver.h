#pragma once

#include "Support/Instant.h"

#include <libical/ical.h>

#include <QTimeZone>

#include <functional>
#include <string>
#include <unordered_map>

namespace tarnwick {

// Turns iCalendar times into instants.
//
// A DATE value (all-day) is the first instant of that day in the local zone;
// a floating DATE-TIME is read in the local zone; a zoned DATE-TIME is read in
// its zone. A TZID names the calendar's own VTIMEZONE: a definition that came
// with the calendar (in its VCALENDAR, or stored beside its events) is used as
// written. Only a name without one is looked up in the system's time-zone
// database (by IANA or Windows name, with libical's
// "/freeassociation.sourceforge.net/" prefix removed), and only a name the
// database really holds: Qt takes any word for a zone at offset 0.
//
// Wall-clock times follow RFC 5545 (3.3.5), as every calendar program reads
// them, not the program's own day arithmetic: a time in a daylight-saving gap
// takes the offset before the gap (02:30 on a spring-forward day is 03:30),
// and a time that repeats is its first occurrence.
//
// Keeps a cache of the zones it has seen, by definition and by TZID: make one
// per calendar read, on one thread.
class ICalTimeResolver {
public:
    // Finds the definition of a TZID that the component itself does not
    // resolve, such as a calendar's stored VTIMEZONE.
    using ZoneLookup = std::function<icaltimezone*(const char* tzid)>;

    explicit ICalTimeResolver(QTimeZone localZone, ZoneLookup lookup = {});

    const QTimeZone& localZone() const { return m_localZone; }

    // `time` as libical gives it (its zone set when resolved); `tzid` is the
    // property's TZID parameter for a zone that libical left unresolved.
    Instant instant(const icaltimetype& time, const char* tzid = nullptr);

    // A DATE or DATE-TIME property (DTSTART, DTEND, RECURRENCE-ID, TRIGGER)
    // read in the zone its TZID parameter names: the calendar's own
    // VTIMEZONE first, then the lookup, then the system's database, then
    // libical's built-in zones. `value` is the property's value, possibly
    // shifted by a duration.
    Instant instant(icalproperty* property, icaltimetype value);

private:
    struct Zone {
        icaltimezone* ical = nullptr; // the calendar's definition, or libical's for a name Qt does not list
        QTimeZone system;             // otherwise the system database's zone of that name, if it has one
    };

    const Zone& zone(icaltimezone* ical);
    const Zone& zone(const char* tzid, icalproperty* property);
    Instant wallClock(const icaltimetype& time, const Zone& zone) const;

    QTimeZone m_localZone;
    ZoneLookup m_lookup;
    std::unordered_map<const icaltimezone*, Zone> m_byDefinition;
    std::unordered_map<std::string, Zone> m_byName;
};

} // namespace tarnwick
