#include "CalendarSources/Desktop/ICalTimeResolver.h"

#include "Support/LocalTime.h"

#include <QByteArray>

namespace tarnwick {

namespace {

// The system database's zone for a libical or calendar zone name, if it has one.
QTimeZone systemZoneNamed(const char* name)
{
    if (!name)
        return {};
    QByteArray id(name);
    // libical names its built-in zones "/freeassociation.sourceforge.net/" +
    // the IANA name (older releases add "Tzfile/").
    for (const char* prefix : {"/freeassociation.sourceforge.net/", "Tzfile/"}) {
        if (id.startsWith(prefix))
            id.remove(0, qsizetype(qstrlen(prefix)));
    }
    if (id.isEmpty())
        return {};
    if (QTimeZone zone(id); zone.isValid())
        return zone;
    // Exchange and Outlook write Windows zone names.
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(id);
    if (!iana.isEmpty())
        return QTimeZone(iana);
    return {};
}

QDate dateOf(const icaltimetype& time)
{
    return QDate(time.year, time.month, time.day);
}

} // namespace

ICalTimeResolver::ICalTimeResolver(QTimeZone localZone, ZoneLookup lookup)
    : m_localZone(std::move(localZone))
    , m_lookup(std::move(lookup))
{
}

Instant ICalTimeResolver::instant(const icaltimetype& time, const char* tzid)
{
    if (time.is_date)
        return LocalTime::startOfDay(dateOf(time), m_localZone);
    if (icaltime_is_utc(time))
        return Instant::fromUnixSeconds(double(icaltime_as_timet(time)));
    if (time.zone)
        return wallClock(time, zone(const_cast<icaltimezone*>(time.zone)));
    if (tzid && *tzid)
        return wallClock(time, zone(tzid, nullptr));
    return LocalTime::resolve(dateOf(time), time.hour, time.minute, time.second, m_localZone);
}

Instant ICalTimeResolver::instant(icalproperty* property, icaltimetype value)
{
    if (value.is_date || icaltime_is_utc(value) || value.zone)
        return instant(value);
    icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
    if (!tzid || !*tzid)
        return instant(value);
    return wallClock(value, zone(tzid, property));
}

Instant ICalTimeResolver::wallClock(const icaltimetype& time, const Zone& zone) const
{
    if (zone.system.isValid())
        return LocalTime::resolve(dateOf(time), time.hour, time.minute, time.second, zone.system);
    if (zone.ical)
        return Instant::fromUnixSeconds(double(icaltime_as_timet_with_zone(time, zone.ical)));
    // An unknown zone: read the wall-clock time where the user is.
    return LocalTime::resolve(dateOf(time), time.hour, time.minute, time.second, m_localZone);
}

const ICalTimeResolver::Zone& ICalTimeResolver::zone(icaltimezone* ical)
{
    if (auto found = m_byDefinition.find(ical); found != m_byDefinition.end())
        return found->second;
    QTimeZone system = systemZoneNamed(icaltimezone_get_location(ical));
    if (!system.isValid())
        system = systemZoneNamed(icaltimezone_get_tzid(ical));
    return m_byDefinition.emplace(ical, Zone{.system = std::move(system), .ical = ical}).first->second;
}

const ICalTimeResolver::Zone& ICalTimeResolver::zone(const char* tzid, icalproperty* property)
{
    if (auto found = m_byName.find(tzid); found != m_byName.end())
        return found->second;
    icaltimezone* ical = nullptr;
    // The VTIMEZONE of the VCALENDAR that holds the property's component.
    icalcomponent* owner = property ? icalproperty_get_parent(property) : nullptr;
    for (icalcomponent* outer = owner; outer && !ical; outer = icalcomponent_get_parent(outer)) {
        if (icalcomponent_isa(outer) == ICAL_VCALENDAR_COMPONENT)
            ical = icalcomponent_get_timezone(outer, tzid);
    }
    if (!ical && m_lookup)
        ical = m_lookup(tzid);
    if (!ical)
        ical = icaltimezone_get_builtin_timezone_from_tzid(tzid);
    if (!ical)
        ical = icaltimezone_get_builtin_timezone(tzid);
    Zone resolved = ical ? zone(ical) : Zone{.system = systemZoneNamed(tzid)};
    return m_byName.emplace(tzid, std::move(resolved)).first->second;
}

} // namespace tarnwick
