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
// its zone. Zones that the system's time-zone database knows (by IANA or
// Windows name, with libical's "/freeassociation.sourceforge.net/" prefix
// removed) go through LocalTime, so that a wall-clock time in a gap or a
// repeat resolves as everywhere else in the program; only zones known to
// libical alone use libical's own conversion.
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
    // VTIMEZONE first, then the lookup, then libical's built-in zones.
    // `value` is the property's value, possibly shifted by a duration.
    Instant instant(icalproperty* property, icaltimetype value);

private:
    struct Zone {
        QTimeZone system;              // valid when the system database knows the zone
        icaltimezone* ical = nullptr;  // libical's definition otherwise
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
