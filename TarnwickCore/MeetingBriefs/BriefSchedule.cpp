#include "MeetingBriefs/BriefSchedule.h"

#include "MeetingBriefs/BriefRules.h"
#include "Support/LocalTime.h"
#include "Support/Text.h"

#include <QLocale>

#include <algorithm>

namespace tarnwick {

namespace {

constexpr double preMeetingLead = 1200;  // 20 minutes
constexpr double nearTermLead = 10800;   // 3 hours
constexpr std::size_t nearTermMeetings = 3;
constexpr std::size_t morningMeetings = 500;
constexpr std::size_t previewMeetings = 3;

const QLatin1StringView changeKind("change:");
const QLatin1StringView preKind("pre:");
const QLatin1StringView rollingKind("rolling:");
const QLatin1StringView staleKind("stale:");
const QLatin1StringView morningKind("morning:");
const QLatin1StringView tomorrowKind("tomorrow:");

// The meeting as it is now: its keys fire again once its content changes.
QString scheduleBase(const Event& event)
{
    return event.id + QLatin1Char(':') + BriefRules::contentKey(event);
}

// The start of the day as "2026-01-04 23:00:00 +0000": always UTC, so the
// text names the same day for as long as the zone stays the same.
QString scheduleDayText(Instant dayStart)
{
    return QLocale::c().toString(dayStart.toDateTime().toUTC(), QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

// Keys are pruned only when the set has grown past its bound. Keys that can
// never fire again go first: those of other days and those of meetings that
// are not loaded, or not loaded with that content. Sorting alone would drop
// "change:" and today's "morning:" keys before the others, and each of those
// would fire again as an agent call.
void pruneFired(std::set<QString>& fired, const std::vector<Event>& events, const QString& day)
{
    if (fired.size() <= BriefSchedule::maximumFiredKeys)
        return;
    std::set<QString> live;
    for (const Event& event : events) {
        const QString base = scheduleBase(event);
        for (const auto kind : {changeKind, preKind, rollingKind, staleKind})
            live.insert(kind + base);
        for (const auto kind : {morningKind, tomorrowKind})
            live.insert(kind + day + QLatin1Char(':') + event.id);
    }
    std::vector<QString> kept;
    for (const QString& key : fired) {
        // A stale key ends in the brief's generation time, which holds no ":".
        const QString probe = key.startsWith(staleKind) ? key.left(key.lastIndexOf(QLatin1Char(':'))) : key;
        if (live.contains(probe))
            kept.push_back(key);
    }
    if (kept.size() > BriefSchedule::prunedFiredKeys) {
        std::sort(kept.begin(), kept.end(), Text::codePointLess);
        kept.erase(kept.begin(), kept.end() - qsizetype(BriefSchedule::prunedFiredKeys));
    }
    fired = std::set<QString>(kept.begin(), kept.end());
}

} // namespace

bool BriefSchedule::needsAssistant(const std::optional<BriefDocument>& saved, const BriefConfiguration& config)
{
    // 1. and 2. Nothing yet, or only the calendar's own brief.
    if (!saved || saved->provider == BriefWriter::none)
        return true;
    // 3. and 4. No usable writer, or one other than Claude first.
    const auto writers = config.writers();
    if (writers.empty() || writers.front() != BriefWriter::claude)
        return false;
    // 5. Claude first: a brief by another writer is prepared again.
    return saved->provider != BriefWriter::claude;
}

std::vector<BriefSchedule::Due> BriefSchedule::due(const std::vector<Event>& events,
    const std::map<QString, BriefDocument>& briefs, Instant now, const QTimeZone& zone,
    const BriefConfiguration& config, bool lowBattery)
{
    // 1. Today, tomorrow and the minute of the day, in the user's zone.
    const QDateTime local = LocalTime::localDateTime(now, zone);
    const QDate date = local.date();
    const Instant today = LocalTime::startOfDay(date, zone);
    const Instant tomorrow = LocalTime::startOfDay(date.addDays(1), zone);
    const std::int64_t minuteOfDay = local.time().hour() * 60 + local.time().minute();
    const QString day = scheduleDayText(today);

    // 2. and 3. A meeting enters the result once, and only for a key that had
    //    not fired.
    std::vector<Due> result;
    const auto offer = [&](const Event& event, const QString& key, const QString& reason) {
        const bool listed = std::any_of(result.begin(), result.end(), [&](const Due& due) { return due.event.id == event.id; });
        if (listed)
            return;
        if (fired.insert(key).second)
            result.push_back(Due{event, reason});
    };
    const auto savedBrief = [&](const Event& event) -> std::optional<BriefDocument> {
        const auto found = briefs.find(event.id);
        return found == briefs.end() ? std::nullopt : std::optional<BriefDocument>(found->second);
    };

    // Pass 1, near term: the next three meetings.
    for (const Event& event : BriefRules::next(events, now, zone, config, nearTermMeetings)) {
        const auto saved = savedBrief(event);
        const QString base = scheduleBase(event);
        // A brief that no longer matches the calendar, however far ahead.
        if (saved && !saved->matchesCalendar(event)) {
            offer(event, changeKind + base, calendarChanged);
            continue;
        }
        const double lead = event.start - now;
        const bool assistant = needsAssistant(saved, config);
        if (lead <= preMeetingLead && assistant) {
            offer(event, preKind + base, lead > 0 ? preMeetingCheck : currentMeetingCatchUp);
            continue;
        }
        if (lead > nearTermLead)
            continue;
        if (assistant) {
            offer(event, rollingKind + base, rollingHorizon);
            continue;
        }
        // A brief that needs no assistant but has aged.
        if (saved->stale(event, now)) {
            const QString generated = Text::shortestDecimal(saved->generatedAt.unixSeconds());
            offer(event, staleKind + base + QLatin1Char(':') + generated, rollingHorizon);
        }
    }

    // Pass 2, morning batch: weekdays from the morning time on, the rest of
    // today's meetings more than three hours away.
    const bool weekday = date.dayOfWeek() <= 5;
    if (minuteOfDay >= config.morningMinutes && weekday && !lowBattery) {
        for (const Event& event : BriefRules::next(events, now, zone, config, morningMeetings)) {
            if (event.start < tomorrow && event.start - now > nearTermLead && needsAssistant(savedBrief(event), config))
                offer(event, morningKind + day + QLatin1Char(':') + event.id, morningBatch);
        }
    }

    // Pass 3, tomorrow preview: tomorrow's first meetings, keyed by today.
    if (config.tomorrowPreview && minuteOfDay >= config.previewMinutes && !lowBattery) {
        for (const Event& event : BriefRules::next(events, tomorrow, zone, config, previewMeetings)) {
            if (!(event.start < tomorrow) && needsAssistant(savedBrief(event), config))
                offer(event, tomorrowKind + day + QLatin1Char(':') + event.id, tomorrowPreview);
        }
    }

    pruneFired(fired, events, day);
    return result;
}

} // namespace tarnwick
