#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "TimelineGeometry/DayOverview.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

// What the day summaries were built from. Declined meetings are keyed only
// where the result depends on them (the up-next meeting).
struct DayCacheKey {
    int revision = 0;
    Instant day;
    QString zone;
    std::optional<bool> includeDeclined;

    bool operator==(const DayCacheKey&) const = default;
};

// What an expensive timeline computation (lane layout, overlap stacks,
// blocker segments) was computed for. `now` is the reference time: frozen
// while the user interacts, else the ticking clock, so an entry lives at
// most one tick outside an interaction. `lanes` is 0 without lanes.
struct TimelineCacheKey {
    int revision = 0;
    Viewport viewport;
    Instant now;
    double width = 0;
    int lanes = 0;

    bool operator==(const TimelineCacheKey&) const = default;
};

// A cache of one entry: a read with another key rebuilds and replaces it.
template <typename Key, typename Value>
class SingleEntryCache {
public:
    template <typename Build>
    const Value& get(const Key& key, Build&& build)
    {
        if (!m_entry || m_entry->first != key)
            m_entry.emplace(key, std::forward<Build>(build)());
        return m_entry->second;
    }
    void clear() { m_entry.reset(); }

private:
    std::optional<std::pair<Key, Value>> m_entry;
};

// The coming schedule in a few phrases: the summaries of today and the next
// days, the up-next meeting and the status, heading and help texts of the
// next-days overview. Gregorian days in the zone given.
namespace DaySchedule {

Instant startOfToday(Instant now, const QTimeZone& zone);

// Today, then the three days after it.
std::vector<DaySummary> daySummaries(const std::vector<Event>& events, Instant now, const QTimeZone& zone,
    bool includeDeclined);
// The days that can be previewed: three after a Friday, else two.
std::vector<DaySummary> upcoming(const std::vector<DaySummary>& summaries, Instant now, const QTimeZone& zone);

std::optional<Instant> upNextDay(const std::optional<Event>& upNext, const QTimeZone& zone);

// Taken from the summaries when the day is among them, else built afresh
// (a day a week ahead).
std::optional<DaySummary> previewDaySummary(std::optional<Instant> previewDay,
    const std::vector<DaySummary>& summaries, const std::vector<Event>& events, const QTimeZone& zone,
    bool includeDeclined);
std::optional<DaySummary> emptyPreview(const std::optional<DaySummary>& preview);

// Events from an earlier read that the latest read did not confirm.
bool showsLastKnownSchedule(bool demo, std::optional<Instant> lastRead, const QString& readState);
// All seven calendar days after today are loaded.
bool upcomingWeekLoaded(bool demo, Instant now, const QTimeZone& zone, const std::optional<Viewport>& loadedRange);

QString emptyDayStatusText(bool lastKnown, const std::vector<Event>& eligibleEvents, Instant now,
    const QTimeZone& zone);
QString upcomingEmptyStatusText(bool lastKnown, bool weekLoaded);
QString upNextHeading(bool lastKnown, std::optional<Instant> upNextDay, const QTimeZone& zone, const QLocale& locale);
QString upcomingHelpText(bool lastKnown, bool weekLoaded, const std::optional<Event>& upNext, const QTimeZone& zone,
    const QLocale& locale);

} // namespace DaySchedule

} // namespace tarnwick
