#include "CalendarSources/Desktop/ICalTimeResolver.h"

#include "Support/LocalTime.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tarnwick {

namespace {

// The system database's zone of that id, only when Qt lists it: Qt reads
// any other id as a POSIX rule, and takes a word ("Eastern", "MyTimezone")
// for a valid zone at offset 0. Qt lists each zone under its current name
// only; libical finds the older names that the database keeps as links
// ("Asia/Calcutta", "US/Eastern").
QTimeZone listedZone(const QByteArray& id)
{
    static const QList<QByteArray> listed = [] {
        QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
        std::sort(ids.begin(), ids.end());
        return ids;
    }();
    return std::binary_search(listed.begin(), listed.end(), id) ? QTimeZone(id) : QTimeZone();
}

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
    if (QTimeZone zone = listedZone(id); zone.isValid())
        return zone;
    // Exchange and Outlook write Windows zone names.
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(id);
    if (!iana.isEmpty())
        return listedZone(iana);
    return {};
}

// A definition says something only with at least one observance; a bare
// VTIMEZONE would read every time as UTC.
bool defines(icaltimezone* zone)
{
    icalcomponent* component = zone ? icaltimezone_get_component(zone) : nullptr;
    return component
        && (icalcomponent_get_first_component(component, ICAL_XSTANDARD_COMPONENT)
            || icalcomponent_get_first_component(component, ICAL_XDAYLIGHT_COMPONENT));
}

// The wall-clock fields read as if they were UTC.
std::int64_t naiveSeconds(const icaltimetype& time)
{
    constexpr std::int64_t unixEpochJulianDay = 2440588;
    const std::int64_t days = QDate(time.year, time.month, time.day).toJulianDay() - unixEpochJulianDay;
    return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

// A wall-clock reading, as naive seconds, as an instant in a zone whose
// offset at an instant `offsetAt` gives. RFC 5545 (3.3.5): a reading that
// repeats is its first occurrence; one in a gap takes the offset in force
// before the gap.
template <class OffsetAt>
std::int64_t wallClockSeconds(std::int64_t naive, OffsetAt offsetAt)
{
    constexpr std::int64_t twoDays = 2 * 86400;
    const std::int64_t before = offsetAt(naive - twoDays);
    const std::int64_t after = offsetAt(naive + twoDays);
    std::optional<std::int64_t> first;
    for (const std::int64_t offset : {before, after}) {
        const std::int64_t candidate = naive - offset;
        if (offsetAt(candidate) == offset && (!first || candidate < *first))
            first = candidate;
    }
    if (first)
        return *first;
    // In a gap: the earlier of the two readings lies before the jump, where
    // the offset before the gap still holds.
    return naive - offsetAt(naive - std::max(before, after));
}

Instant wallClockIn(const icaltimetype& time, const QTimeZone& zone)
{
    const std::int64_t naive = naiveSeconds(time);
    if (!zone.isValid())
        return Instant::fromUnixSeconds(double(naive));
    return Instant::fromUnixSeconds(double(wallClockSeconds(naive, [&zone](std::int64_t at) -> std::int64_t {
        return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(at, QTimeZone::utc()));
    })));
}

Instant wallClockIn(const icaltimetype& time, icaltimezone* zone)
{
    return Instant::fromUnixSeconds(double(wallClockSeconds(naiveSeconds(time), [zone](std::int64_t at) -> std::int64_t {
        icaltimetype utc = icaltime_from_timet_with_zone(time_t(at), 0, icaltimezone_get_utc_timezone());
        int daylight = 0;
        return icaltimezone_get_utc_offset_of_utc_time(zone, &utc, &daylight);
    })));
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
    return wallClockIn(time, m_localZone);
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
    if (zone.ical)
        return wallClockIn(time, zone.ical);
    if (zone.system.isValid())
        return wallClockIn(time, zone.system);
    // An unknown zone: read the wall-clock time where the user is.
    return wallClockIn(time, m_localZone);
}

const ICalTimeResolver::Zone& ICalTimeResolver::zone(icaltimezone* ical)
{
    if (auto found = m_byDefinition.find(ical); found != m_byDefinition.end())
        return found->second;
    Zone resolved{.ical = ical};
    if (!defines(ical)) {
        resolved = Zone{.system = systemZoneNamed(icaltimezone_get_location(ical))};
        if (!resolved.system.isValid())
            resolved.system = systemZoneNamed(icaltimezone_get_tzid(ical));
    }
    return m_byDefinition.emplace(ical, std::move(resolved)).first->second;
}

const ICalTimeResolver::Zone& ICalTimeResolver::zone(const char* tzid, icalproperty* property)
{
    if (auto found = m_byName.find(tzid); found != m_byName.end())
        return found->second;
    // The definition that came with the calendar: the VTIMEZONE of the
    // VCALENDAR that holds the property's component, else the one stored
    // beside the calendar's events.
    icaltimezone* ical = nullptr;
    icalcomponent* owner = property ? icalproperty_get_parent(property) : nullptr;
    for (icalcomponent* outer = owner; outer && !ical; outer = icalcomponent_get_parent(outer)) {
        if (icalcomponent_isa(outer) == ICAL_VCALENDAR_COMPONENT)
            ical = icalcomponent_get_timezone(outer, tzid);
    }
    if (!defines(ical) && m_lookup)
        ical = m_lookup(tzid);
    Zone resolved;
    if (defines(ical)) {
        resolved.ical = ical;
    } else if (resolved.system = systemZoneNamed(tzid); !resolved.system.isValid()) {
        // A name that Qt does not list: libical reads the database's file of
        // that name, and knows its own prefixed names.
        ical = icaltimezone_get_builtin_timezone_from_tzid(tzid);
        if (!ical)
            ical = icaltimezone_get_builtin_timezone(tzid);
        if (defines(ical))
            resolved.ical = ical;
    }
    return m_byName.emplace(tzid, std::move(resolved)).first->second;
}

} // namespace tarnwick
