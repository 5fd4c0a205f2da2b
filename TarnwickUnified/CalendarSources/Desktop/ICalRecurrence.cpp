#include "CalendarSources/Desktop/ICalRecurrence.h"

#include "CalendarSources/Desktop/EdsSupport.h"
#include "CalendarSources/Desktop/StoreRecurrence.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>

namespace tarnwick::ICalRecurrence {

namespace {

using EventKitMapping::Occurrence;

constexpr double day = 86400;
// A rule that has not left the range after this many steps of libical's
// iterator is handed to the store's expansion, which starts near the range.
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

// The exclusions sorted for lookup: a rule may exclude as many starts as
// another yields.
class Exclusions {
public:
    void add(const Exclusion& exclusion)
    {
        m_anyDates.push_back(exclusion.date);
        if (exclusion.isDate)
            m_dates.push_back(exclusion.date);
        else
            m_instants.push_back(exclusion.at);
    }

    void seal()
    {
        for (auto* keys : {&m_anyDates, &m_dates})
            std::sort(keys->begin(), keys->end());
        std::sort(m_instants.begin(), m_instants.end());
    }

    // A date takes out the whole day, and a date start goes with any
    // exclusion on its day.
    bool excludes(const Start& start) const
    {
        const std::int64_t date = dateKey(start.wall);
        if (start.wall.is_date)
            return std::binary_search(m_anyDates.begin(), m_anyDates.end(), date);
        return std::binary_search(m_dates.begin(), m_dates.end(), date)
            || std::binary_search(m_instants.begin(), m_instants.end(), start.at);
    }

private:
    std::vector<std::int64_t> m_anyDates;
    std::vector<std::int64_t> m_dates;
    std::vector<Instant> m_instants;
};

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
    Instant latestInstant;
    // Without the two days for a zone's offset: a walk that reads every start
    // as an instant needs no more.
    Instant earliestExact;
    Instant latestExact;
    // A walk stops taking starts here: the range cannot hold more.
    std::size_t limit;
};

// The two days that wall-clock keys need for any zone's offset.
constexpr double zoneSlack = 2 * day;

Window windowAround(Instant from, Instant to, double before, double after)
{
    const icaltimetype earliest = icaltime_from_timet_with_zone(
        time_t(std::floor((from - before).unixSeconds())), 0, icaltimezone_get_utc_timezone());
    return Window{
        .earliestWall = earliest,
        .earliest = wallKey(earliest),
        .latest = utcKey(to + after),
        .earliestInstant = from - before,
        .latestInstant = to + after,
        .earliestExact = from - (before - zoneSlack),
        .latestExact = to + (after - zoneSlack),
        .limit = occurrenceLimit(from, to),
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

bool hasByParts(const icalrecurrencetype& rule)
{
    const auto used = [](const short* values) { return values[0] != ICAL_RECURRENCE_ARRAY_MAX; };
    return used(rule.by_second) || used(rule.by_minute) || used(rule.by_hour) || used(rule.by_day)
        || used(rule.by_month_day) || used(rule.by_year_day) || used(rule.by_week_no) || used(rule.by_month)
        || used(rule.by_set_pos) || (rule.rscale && *rule.rscale);
}

// Wall-clock fields as seconds, read as if they were UTC.
std::int64_t naiveSeconds(icaltimetype wall)
{
    wall.zone = icaltimezone_get_utc_timezone();
    wall.is_date = 0;
    return std::int64_t(icaltime_as_timet_with_zone(wall, icaltimezone_get_utc_timezone()));
}

// A rule finer than a day whose BY parts pick only times of day, and perhaps
// plain weekdays, repeats its pattern every day (every week): starting its
// walk whole periods after DTSTART gives the same starts from there on. The
// period, if the rule has one.
std::optional<std::int64_t> wallPeriod(const icalrecurrencetype& rule, const icaltimetype& dtstart)
{
    std::int64_t step = 0;
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: step = 1; break;
    case ICAL_MINUTELY_RECURRENCE: step = 60; break;
    case ICAL_HOURLY_RECURRENCE: step = 3600; break;
    default: return std::nullopt;
    }
    const auto used = [](const short* values) { return values[0] != ICAL_RECURRENCE_ARRAY_MAX; };
    if (rule.count != 0 || rule.interval < 1 || dtstart.is_date || used(rule.by_month_day) || used(rule.by_year_day)
        || used(rule.by_week_no) || used(rule.by_month) || used(rule.by_set_pos) || (rule.rscale && *rule.rscale))
        return std::nullopt;
    std::int64_t base = std::int64_t(day);
    if (used(rule.by_day)) {
        for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            if (icalrecurrencetype_day_position(rule.by_day[i]) != 0)
                return std::nullopt;
        }
        base *= 7;
    }
    const std::int64_t period = std::lcm(base, step * rule.interval);
    if (period > 366 * std::int64_t(day))
        return std::nullopt;
    return period;
}

// DTSTART moved on by whole periods to at least one period before the window,
// so even a start libical yields for the moved DTSTART itself falls before it.
std::optional<icaltimetype> movedStart(const icalrecurrencetype& rule, const icaltimetype& dtstart, const Window& window)
{
    const auto period = wallPeriod(rule, dtstart);
    if (!period)
        return std::nullopt;
    const std::int64_t periods = (naiveSeconds(window.earliestWall) - naiveSeconds(dtstart)) / *period - 1;
    if (periods < 1)
        return std::nullopt;
    icaltimetype moved = icaltime_from_timet_with_zone(
        time_t(naiveSeconds(dtstart) + periods * *period), 0, icaltimezone_get_utc_timezone());
    moved.zone = dtstart.zone;
    return moved;
}

// The starts of a rule without BY parts: DTSTART plus n steps of the rule's
// interval on the wall clock, so the n-th is computable and a walk can begin
// at any n, counting or not. Months stay computable while DTSTART's day
// exists in every month.
class IndexedRule {
public:
    static std::optional<IndexedRule> of(const icalrecurrencetype& rule, const icaltimetype& dtstart)
    {
        if (hasByParts(rule) || rule.interval < 1)
            return std::nullopt;
        IndexedRule indexed;
        indexed.m_dtstart = dtstart;
        switch (rule.freq) {
        case ICAL_SECONDLY_RECURRENCE: indexed.m_seconds = 1; break;
        case ICAL_MINUTELY_RECURRENCE: indexed.m_seconds = 60; break;
        case ICAL_HOURLY_RECURRENCE: indexed.m_seconds = 3600; break;
        case ICAL_DAILY_RECURRENCE: indexed.m_seconds = 86400; break;
        case ICAL_WEEKLY_RECURRENCE: indexed.m_seconds = 7 * 86400; break;
        case ICAL_MONTHLY_RECURRENCE: indexed.m_months = 1; break;
        case ICAL_YEARLY_RECURRENCE: indexed.m_months = 12; break;
        default: return std::nullopt;
        }
        if (dtstart.is_date && indexed.m_seconds % 86400 != 0)
            return std::nullopt;
        if (indexed.m_months && dtstart.day > 28)
            return std::nullopt;
        indexed.m_seconds *= rule.interval;
        indexed.m_months *= rule.interval;
        return indexed;
    }

    icaltimetype nth(std::int64_t n) const
    {
        if (m_months) {
            const std::int64_t months = std::int64_t(m_dtstart.year) * 12 + (m_dtstart.month - 1) + n * m_months;
            icaltimetype wall = m_dtstart;
            wall.year = int(months / 12);
            wall.month = int(months % 12) + 1;
            return wall;
        }
        icaltimetype wall = icaltime_from_timet_with_zone(
            time_t(naiveSeconds(m_dtstart) + n * m_seconds), m_dtstart.is_date, icaltimezone_get_utc_timezone());
        wall.zone = m_dtstart.zone;
        return wall;
    }

    // An n whose start lies at or after the wall-clock time `wall` (read as
    // UTC fields).
    std::int64_t indexPast(const icaltimetype& wall) const
    {
        if (m_months) {
            const std::int64_t months = (std::int64_t(wall.year) - m_dtstart.year) * 12 + (wall.month - m_dtstart.month);
            return std::max<std::int64_t>(0, months / m_months + 2);
        }
        return std::max<std::int64_t>(0, (naiveSeconds(wall) - naiveSeconds(m_dtstart)) / m_seconds + 2);
    }

private:
    icaltimetype m_dtstart{};
    std::int64_t m_seconds = 0;
    std::int64_t m_months = 0;
};

// How a rule's walk ended.
enum class WalkEnd {
    done,
    limited,   // the window held more starts than the limit; the earliest were taken
    stepLimit, // libical's iterator had not left the window after maximumSteps
};

// The rule's own bounds besides the window: UNTIL as a wall-clock key or as
// an instant.
struct Bounds {
    std::int64_t lastKey;
    std::optional<Instant> untilInstant;
    bool empty = false;
};

// UNTIL is applied here, not by libical: a date covers its whole day, a UTC
// time is compared as an instant and any other time as a wall-clock time of
// DTSTART's zone, whatever zone libical would pick.
Bounds boundsOf(const icaltimetype& until, const Window& window)
{
    Bounds bounds{.lastKey = window.latest};
    if (!icaltime_is_null_time(until)) {
        if (until.is_date) {
            icaltimetype endOfDay = until;
            endOfDay.hour = 23;
            endOfDay.minute = 59;
            endOfDay.second = 59;
            bounds.lastKey = std::min(bounds.lastKey, wallKey(endOfDay));
        } else if (icaltime_is_utc(until)) {
            bounds.untilInstant = Instant::fromUnixSeconds(double(icaltime_as_timet(until)));
            bounds.empty = *bounds.untilInstant < window.earliestInstant;
        } else {
            bounds.lastKey = std::min(bounds.lastKey, wallKey(until));
        }
    }
    bounds.empty = bounds.empty || bounds.lastKey < window.earliest;
    return bounds;
}

// A start in a daylight-saving gap takes the offset before the gap (RFC
// 5545), so it lies up to the gap's length after starts that follow it on the
// wall clock; no change of the clocks moves them further than this. A walk
// that searches or ends by instants allows for it.
constexpr double widestGap = 2 * 3600;

// The starts of an indexed rule from the first that can reach the range:
// the search runs on instants, which grow with n but for starts in a gap.
template <class Take>
WalkEnd walkByIndex(const IndexedRule& rule, std::int64_t count, icalproperty* startProperty, const Window& window,
    const Bounds& bounds, ICalTimeResolver& times, Take take)
{
    const auto startAt = [&](std::int64_t n) { return times.instant(startProperty, rule.nth(n)); };
    std::int64_t low = 0;
    std::int64_t high = rule.indexPast(icaltime_from_timet_with_zone(
        time_t(std::ceil((window.earliestExact + zoneSlack).unixSeconds())), 0, icaltimezone_get_utc_timezone()));
    if (count > 0)
        high = std::min(high, count);
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (startAt(middle) < window.earliestExact - widestGap)
            low = middle + 1;
        else
            high = middle;
    }
    std::size_t taken = 0;
    for (std::int64_t n = low; count == 0 || n < count; ++n) {
        const icaltimetype wall = rule.nth(n);
        if (wallKey(wall) > bounds.lastKey)
            return WalkEnd::done;
        const Instant at = times.instant(startProperty, wall);
        if (at >= window.latestExact + widestGap || (bounds.untilInstant && at > *bounds.untilInstant + widestGap))
            return WalkEnd::done;
        if (at < window.earliestExact || at >= window.latestExact || (bounds.untilInstant && at > *bounds.untilInstant))
            continue;
        if (taken == window.limit)
            return WalkEnd::limited;
        take(wall, at);
        ++taken;
    }
    return WalkEnd::done;
}

struct IteratorFree {
    void operator()(icalrecur_iterator* iterator) const { icalrecur_iterator_free(iterator); }
};

// The store's own expansion of one rule over the window, on DTSTART's wall
// clock: the rule runs on a floating copy of DTSTART read as UTC, so every
// start keeps the wall-clock fields a walk would give and goes through the
// same resolver. Ends early, as limited, after maximumSteps starts, or when
// the store's engine cannot be loaded.
template <class Take>
WalkEnd expandInStore(const icalrecurrencetype& rule, const icaltimetype& dtstart, icalproperty* startProperty,
    const Window& window, const Bounds& bounds, ICalTimeResolver& times, Take take)
{
    icaltimetype floating = dtstart;
    floating.zone = nullptr;
    eds::ComponentPtr event(icalcomponent_new_vevent());
    icalcomponent_add_property(event.get(), icalproperty_new_dtstart(floating));
    icalcomponent_add_property(event.get(), icalproperty_new_rrule(rule));
    int taken = 0;
    bool limited = false;
    const auto each = [&](const icaltimetype& start) {
        icaltimetype wall = start;
        wall.zone = dtstart.zone;
        wall.is_date = dtstart.is_date;
        const std::int64_t key = wallKey(wall);
        if (key > bounds.lastKey)
            return false;
        if (key < window.earliest)
            return true;
        const Instant at = times.instant(startProperty, wall);
        if (bounds.untilInstant && at > *bounds.untilInstant + widestGap)
            return false;
        if (bounds.untilInstant && at > *bounds.untilInstant)
            return true;
        if (taken == maximumSteps) {
            limited = true;
            return false;
        }
        take(wall, at);
        ++taken;
        return true;
    };
    const StoreRecurrence::Outcome outcome = StoreRecurrence::expand(event.get(),
        std::time_t(std::floor(window.earliestInstant.unixSeconds())),
        std::time_t(std::ceil(window.latestInstant.unixSeconds())), each);
    return limited || outcome == StoreRecurrence::Outcome::unavailable ? WalkEnd::limited : WalkEnd::done;
}

// Calls `take(wall, at)` for every start of `rule` from `dtstart` inside the
// window, in order.
template <class Take>
WalkEnd walk(icalrecurrencetype rule, const icaltimetype& dtstart, icalproperty* startProperty, const Window& window,
    ICalTimeResolver& times, Take take)
{
    const Bounds bounds = boundsOf(rule.until, window);
    if (bounds.empty)
        return WalkEnd::done;
    rule.until = icaltime_null_time();

    if (const auto indexed = IndexedRule::of(rule, dtstart))
        return walkByIndex(*indexed, rule.count, startProperty, window, bounds, times, take);

    const std::unique_ptr<icalrecur_iterator, IteratorFree> iterator(
        icalrecur_iterator_new(rule, movedStart(rule, dtstart, window).value_or(dtstart)));
    if (!iterator)
        return WalkEnd::done;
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
    // Held back until the walk ends: a walk cut off by the step limit is
    // done again by the store.
    std::vector<std::pair<icaltimetype, Instant>> found;
    const auto flush = [&](WalkEnd end) {
        for (const auto& [wall, at] : found)
            take(wall, at);
        return end;
    };
    std::optional<std::int64_t> previous;
    for (int step = 0; step < maximumSteps; ++step) {
        const icaltimetype next = icalrecur_iterator_next(iterator.get());
        if (icaltime_is_null_time(next))
            return flush(WalkEnd::done);
        const std::int64_t key = wallKey(next);
        // Starts only ever grow; libical repeats its last one at the end of
        // some rules.
        if (previous && key <= *previous)
            return flush(WalkEnd::done);
        previous = key;
        if (key > bounds.lastKey)
            return flush(WalkEnd::done);
        if (key < window.earliest)
            continue;
        const Instant at = times.instant(startProperty, next);
        if (bounds.untilInstant && at > *bounds.untilInstant + widestGap)
            return flush(WalkEnd::done);
        if (bounds.untilInstant && at > *bounds.untilInstant)
            continue;
        found.emplace_back(next, at);
    }
    return expandInStore(rule, dtstart, startProperty, window, bounds, times, take);
}

} // namespace

std::size_t occurrenceLimit(Instant from, Instant to)
{
    return std::size_t(std::clamp(std::ceil((to - from) / 60), 0.0, 2 * day / 60)) + 1;
}

bool overlaps(Instant start, Instant end, Instant from, Instant to)
{
    if (start >= to)
        return false;
    return end > from || (end == start && start >= from);
}

Expansion expand(const Series& series, Instant from, Instant to, ICalTimeResolver& times)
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
    Expansion expansion;
    std::vector<Start> starts{Start{.wall = dtstart, .property = startProperty, .at = startAt}};
    for (icalproperty* rule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); rule;
         rule = icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY)) {
        const WalkEnd end = walk(icalproperty_get_rrule(rule), dtstart, startProperty, window, times,
            [&](const icaltimetype& wall, Instant at) {
                starts.push_back(Start{.wall = wall, .property = startProperty, .at = at});
            });
        expansion.truncated = expansion.truncated || end == WalkEnd::limited;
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
    Exclusions exclusions;
    for (icalproperty* date = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); date;
         date = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype value = icalproperty_get_exdate(date);
        if (icaltime_is_null_time(value))
            continue;
        exclusions.add(Exclusion{
            .date = dateKey(value),
            .isDate = bool(value.is_date),
            .at = value.is_date ? Instant{} : times.instant(date, value),
        });
    }
    for (icalproperty* rule = icalcomponent_get_first_property(master, ICAL_EXRULE_PROPERTY); rule;
         rule = icalcomponent_get_next_property(master, ICAL_EXRULE_PROPERTY)) {
        walk(icalproperty_get_exrule(rule), dtstart, startProperty, window, times,
            [&](const icaltimetype& wall, Instant at) {
                exclusions.add(Exclusion{.date = dateKey(wall), .isDate = bool(wall.is_date), .at = at});
            });
    }
    exclusions.seal();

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

    std::vector<Occurrence>& found = expansion.occurrences;
    for (const Start& start : starts) {
        if (exclusions.excludes(start))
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

    // 6. No more than the limit, the earliest first.
    if (found.size() > window.limit) {
        found.resize(window.limit);
        expansion.truncated = true;
    }
    return expansion;
}

} // namespace tarnwick::ICalRecurrence
