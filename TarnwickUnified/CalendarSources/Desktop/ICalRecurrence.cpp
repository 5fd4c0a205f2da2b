#include "CalendarSources/Desktop/ICalRecurrence.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

namespace tarnwick::ICalRecurrence {

namespace {

using EventKitMapping::Occurrence;

constexpr double day = 86400;
// A rule that has not left the range after this many steps is taken to run
// away (every minute since 1990) and is cut off there.
constexpr int maximumSteps = 200000;

// Wall-clock fields as one number that orders as they do.
std::int64_t wallKey(const icaltimetype& time)
{
    return ((((std::int64_t(time.year) * 13 + time.month) * 32 + time.day) * 24 + time.hour) * 60 + time.minute) * 60
        + time.second;
}

std::int64_t dateKey(const icaltimetype& time)
{
    return (std::int64_t(time.year) * 13 + time.month) * 32 + time.day;
}

std::int64_t utcKey(Instant at)
{
    return wallKey(icaltime_from_timet_with_zone(
        time_t(std::floor(at.unixSeconds())), 0, icaltimezone_get_utc_timezone()));
}

// How long an occurrence lasts: whole days on the calendar (a day across a
// daylight-saving change keeps its wall-clock time), then exact seconds.
struct Length {
    int days = 0;
    double seconds = 0;
};

Length lengthOf(const icaldurationtype& duration)
{
    const int sign = duration.is_neg ? -1 : 1;
    return Length{
        .days = sign * int(duration.weeks * 7 + duration.days),
        .seconds = sign * (double(duration.hours) * 3600 + duration.minutes * 60 + duration.seconds),
    };
}

// The end of an occurrence that starts at `wall`, read in the zone of
// `property`, which is the instant `start`.
Instant endOf(icalproperty* property, const icaltimetype& wall, Instant start, Length length, ICalTimeResolver& times)
{
    if (length.days == 0)
        return start + length.seconds;
    icaldurationtype days = icaldurationtype_null_duration();
    days.days = unsigned(std::abs(length.days));
    days.is_neg = length.days < 0;
    return times.instant(property, icaltime_add(wall, days)) + length.seconds;
}

// DTEND's exact length (whole days between two dates), else DURATION, else
// a day for a date and nothing for a time.
Length masterLength(icalcomponent* master, const icaltimetype& start, Instant startAt, ICalTimeResolver& times)
{
    if (icalproperty* endProperty = icalcomponent_get_first_property(master, ICAL_DTEND_PROPERTY)) {
        const icaltimetype end = icalproperty_get_dtend(endProperty);
        if (start.is_date && end.is_date) {
            const auto days = QDate(end.year, end.month, end.day).toJulianDay()
                - QDate(start.year, start.month, start.day).toJulianDay();
            return Length{.days = int(days)};
        }
        return Length{.seconds = times.instant(endProperty, end) - startAt};
    }
    if (icalproperty* duration = icalcomponent_get_first_property(master, ICAL_DURATION_PROPERTY))
        return lengthOf(icalproperty_get_duration(duration));
    return start.is_date ? Length{.days = 1} : Length{};
}

// One start of the master: its wall clock as the rule or date gives it, read
// in the zone of `property`.
struct Start {
    icaltimetype wall;
    icalproperty* property;
    Instant at;
    std::optional<Instant> end; // an RDATE period's own end
};

// A start that EXDATE or EXRULE takes out.
struct Exclusion {
    std::int64_t date;
    bool isDate;
    Instant at;
};

bool excluded(const std::vector<Exclusion>& exclusions, const Start& start)
{
    return std::any_of(exclusions.begin(), exclusions.end(), [&](const Exclusion& exclusion) {
        if (exclusion.isDate || start.wall.is_date)
            return exclusion.date == dateKey(start.wall);
        return exclusion.at == start.at;
    });
}

struct Detached {
    icalcomponent* component;
    Instant recurrenceID;
    std::int64_t recurrenceDate;
    bool recurrenceIsDate;
    bool thisAndFuture;
    std::optional<Occurrence> own; // none without a start, or with an end before it
};

bool replaces(const Detached& detached, const Start& start)
{
    if (detached.recurrenceIsDate || start.wall.is_date)
        return detached.recurrenceDate == dateKey(start.wall);
    return detached.recurrenceID == start.at;
}

std::vector<Detached> detachedOf(const Series& series, ICalTimeResolver& times)
{
    std::vector<Detached> found;
    for (icalcomponent* component : series.detached) {
        icalproperty* property = icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY);
        if (!property)
            continue;
        const icaltimetype recurrenceID = icalproperty_get_recurrenceid(property);
        if (icaltime_is_null_time(recurrenceID))
            continue;
        icalparameter* range = icalproperty_get_first_parameter(property, ICAL_RANGE_PARAMETER);
        found.push_back(Detached{
            .component = component,
            .recurrenceID = times.instant(property, recurrenceID),
            .recurrenceDate = dateKey(recurrenceID),
            .recurrenceIsDate = bool(recurrenceID.is_date),
            .thisAndFuture = range && icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE,
            .own = EventKitMapping::occurrence(component, times),
        });
    }
    return found;
}

// The wall-clock keys outside which no start can give an occurrence in the
// range, whatever its zone: starts before `earliest` are skipped without
// being read, and a rule stops after `latest`.
struct Window {
    icaltimetype earliestWall; // in UTC
    std::int64_t earliest;
    std::int64_t latest;
    Instant earliestInstant;
};

Window windowAround(Instant from, Instant to, double before, double after)
{
    const icaltimetype earliest = icaltime_from_timet_with_zone(
        time_t(std::floor((from - before).unixSeconds())), 0, icaltimezone_get_utc_timezone());
    return Window{
        .earliestWall = earliest,
        .earliest = wallKey(earliest),
        .latest = utcKey(to + after),
        .earliestInstant = from - before,
    };
}

// libical can start a rule's iterator near the range instead of at DTSTART,
// though not while it counts (COUNT), and it lands wrong for rules finer than
// a day.
bool canJump(const icalrecurrencetype& rule)
{
    switch (rule.freq) {
    case ICAL_DAILY_RECURRENCE:
    case ICAL_WEEKLY_RECURRENCE:
    case ICAL_MONTHLY_RECURRENCE:
    case ICAL_YEARLY_RECURRENCE:
        return rule.count == 0;
    default:
        return false;
    }
}

struct IteratorFree {
    void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};

// Calls `take(wall, at)` for every start of `rule` from `dtstart` inside the
// window. UNTIL is applied here, not by libical: a date covers its whole day,
// a UTC time is compared as an instant and any other time as a wall-clock
// time of DTSTART's zone, whatever zone libical would pick.
template <class Take>
void walk(icalrecurrencetype rule, const icaltimetype& dtstart, icalproperty* startProperty, const Window& window,
    ICalTimeResolver& times, Take take)
{
    const icaltimetype until = rule.until;
    rule.until = icaltime_null_time();
    std::int64_t lastKey = window.latest;
    std::optional<Instant> untilInstant;
    if (!icaltime_is_null_time(until)) {
        if (until.is_date) {
            icaltimetype endOfDay = until;
            endOfDay.hour = 23;
            endOfDay.minute = 59;
            endOfDay.second = 59;
            lastKey = std::min(lastKey, wallKey(endOfDay));
        } else if (icaltime_is_utc(until)) {
            untilInstant = Instant::fromUnixSeconds(double(icaltime_as_timet(until)));
            if (*untilInstant < window.earliestInstant)
                return;
        } else {
            lastKey = std::min(lastKey, wallKey(until));
        }
    }
    if (lastKey < window.earliest)
        return;

    const std::unique_ptr<icalrecur_iterator, IteratorFree> iterator(icalrecur_iterator_new(rule, dtstart));
    if (!iterator)
        return;
    // A series begun years ago would otherwise walk every week since.
    if (canJump(rule) && window.earliest > wallKey(dtstart)) {
        icaltimetype jump = window.earliestWall;
        jump.zone = dtstart.zone;
        if (dtstart.is_date) {
            jump.is_date = 1;
            jump.hour = jump.minute = jump.second = 0;
        }
        icalrecur_iterator_set_start(iterator.get(), jump);
    }
    std::optional<std::int64_t> previous;
    for (int step = 0; step < maximumSteps; ++step) {
        const icaltimetype next = icalrecur_iterator_next(iterator.get());
        if (icaltime_is_null_time(next))
            return;
        const std::int64_t key = wallKey(next);
        // Starts only ever grow; libical repeats its last one at the end of
        // some rules.
        if (previous && key <= *previous)
            return;
        previous = key;
        if (key > lastKey)
            return;
        if (key < window.earliest)
            continue;
        const Instant at = times.instant(startProperty, next);
        if (untilInstant && at > *untilInstant)
            return;
        take(next, at);
    }
}

} // namespace

bool overlaps(Instant start, Instant end, Instant from, Instant to)
{
    if (start >= to)
        return false;
    return end > from || (end == start && start >= from);
}

std::vector<Occurrence> occurrences(const Series& series, Instant from, Instant to, ICalTimeResolver& times)
{
    icalcomponent* master = series.master;
    icalproperty* startProperty = master ? icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY) : nullptr;
    if (!startProperty)
        return {};
    const icaltimetype dtstart = icalproperty_get_dtstart(startProperty);
    if (icaltime_is_null_time(dtstart) || !icaltime_is_valid_time(dtstart))
        return {};
    const Instant startAt = times.instant(startProperty, dtstart);
    const Length length = masterLength(master, dtstart, startAt, times);
    if (endOf(startProperty, dtstart, startAt, length, times) < startAt)
        return {};

    const std::vector<Detached> detached = detachedOf(series, times);

    // 1. The window: the range widened by the longest an occurrence can last
    // and by how far a "this and future" change moves the later ones, plus two
    // days for any zone's offset.
    double before = 2 * day + std::max(length.days, 0) * (day + 3600) + std::max(length.seconds, 0.0);
    double after = 2 * day;
    for (const Detached& change : detached) {
        if (!change.thisAndFuture || !change.own)
            continue;
        const double shift = change.own->start - change.recurrenceID;
        before = std::max(before, 2 * day + std::max(shift, 0.0) + (change.own->end - change.own->start));
        after = std::max(after, 2 * day - std::min(shift, 0.0));
    }
    const Window window = windowAround(from, to, before, after);

    // 2. The starts: DTSTART, the rules and the dates, each once.
    std::vector<Start> starts{Start{.wall = dtstart, .property = startProperty, .at = startAt}};
    for (icalproperty* rule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); rule;
         rule = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
        walk(icalproperty_get_rrule(rule), dtstart, startProperty, window, times,
            [&](const icaltimetype& wall, Instant at) {
                starts.push_back(Start{.wall = wall, .property = startProperty, .at = at});
            });
    }
    for (icalproperty* date = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); date;
         date = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype value = icalproperty_get_rdate(date);
        if (!icaltime_is_null_time(value.time)) {
            starts.push_back(Start{.wall = value.time, .property = date, .at = times.instant(date, value.time)});
            continue;
        }
        if (icaltime_is_null_time(value.period.start))
            continue;
        const Instant at = times.instant(date, value.period.start);
        const Instant end = icaltime_is_null_time(value.period.end)
            ? endOf(date, value.period.start, at, lengthOf(value.period.duration), times)
            : times.instant(date, value.period.end);
        starts.push_back(Start{.wall = value.period.start, .property = date, .at = at, .end = end});
    }
    std::stable_sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.at < b.at; });
    starts.erase(std::unique(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.at == b.at; }),
        starts.end());

    // 3. The exceptions: EXDATE and EXRULE.
    std::vector<Exclusion> exclusions;
    for (icalproperty* date = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); date;
         date = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype value = icalproperty_get_exdate(date);
        if (icaltime_is_null_time(value))
            continue;
        exclusions.push_back(Exclusion{
            .date = dateKey(value),
            .isDate = bool(value.is_date),
            .at = value.is_date ? Instant{} : times.instant(date, value),
        });
    }
    for (icalproperty* rule = icalcomponent_get_first_property(master, ICAL_EXRULE_PROPERTY); rule;
         rule = icalcomponent_get_next_property(master, ICAL_EXRULE_PROPERTY)) {
        walk(icalproperty_get_exrule(rule), dtstart, startProperty, window, times,
            [&](const icaltimetype& wall, Instant at) {
                exclusions.push_back(Exclusion{.date = dateKey(wall), .isDate = bool(wall.is_date), .at = at});
            });
    }

    // 4. Every start that no detached occurrence replaces becomes an
    // occurrence of the master, or of the latest "this and future" change
    // before it.
    const QStringList rules = EventKitMapping::recurrenceRules(master);
    std::vector<const Detached*> changes;
    for (const Detached& change : detached) {
        if (change.thisAndFuture && change.own)
            changes.push_back(&change);
    }
    std::sort(changes.begin(), changes.end(),
        [](const Detached* a, const Detached* b) { return a->recurrenceID < b->recurrenceID; });

    std::vector<Occurrence> found;
    for (const Start& start : starts) {
        if (excluded(exclusions, start))
            continue;
        if (std::any_of(detached.begin(), detached.end(), [&](const Detached& d) { return replaces(d, start); }))
            continue;
        const auto later = std::partition_point(changes.begin(), changes.end(),
            [&](const Detached* change) { return change->recurrenceID < start.at; });
        Occurrence occurrence;
        if (later != changes.begin()) {
            const Detached& change = **std::prev(later);
            const Instant shifted = start.at + (change.own->start - change.recurrenceID);
            occurrence = Occurrence{
                .component = change.component,
                .start = shifted,
                .end = shifted + (change.own->end - change.own->start),
                .allDay = change.own->allDay,
                .seriesRules = rules,
                .recurrenceID = start.at,
            };
        } else {
            occurrence = Occurrence{
                .component = master,
                .start = start.at,
                .end = start.end ? *start.end : endOf(start.property, start.wall, start.at, length, times),
                .allDay = bool(start.wall.is_date),
            };
        }
        if (occurrence.end < occurrence.start || !overlaps(occurrence.start, occurrence.end, from, to))
            continue;
        found.push_back(std::move(occurrence));
    }

    // 5. Each detached occurrence at its own time.
    for (const Detached& change : detached) {
        if (!change.own || !overlaps(change.own->start, change.own->end, from, to))
            continue;
        Occurrence occurrence = *change.own;
        occurrence.seriesRules = rules;
        found.push_back(std::move(occurrence));
    }
    std::stable_sort(found.begin(), found.end(), [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    return found;
}

} // namespace tarnwick::ICalRecurrence
