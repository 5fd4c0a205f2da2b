#include "TimelineGeometry/MorningBrief.h"

#include "Support/IcuBridge.h"
#include "Support/LocalTime.h"
#include "Support/Text.h"
#include "TimelineGeometry/TimelineEngine.h"
#include "TimelineGeometry/TimelineSweep_p.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <tuple>

namespace tarnwick::MorningBrief {

namespace {

bool isTimedMeeting(const Event& event)
{
    return !event.allDay && event.category == Category::meeting;
}

std::vector<Event> timedMeetings(const std::vector<Event>& events)
{
    std::vector<Event> meetings;
    std::copy_if(events.begin(), events.end(), std::back_inserter(meetings), isTimedMeeting);
    std::stable_sort(meetings.begin(), meetings.end(), TimelineEngine::ordered);
    return meetings;
}

QString identity(const Event& event)
{
    if (event.calendarUID && !event.calendarUID->isEmpty())
        return QStringLiteral("uid:") + *event.calendarUID;
    if (!event.links.empty())
        return QStringLiteral("conference:") + event.links.front().text();
    return event.id;
}

// Two times name the same moment of a copy when their Unix seconds print
// alike, which for the finite and infinite times that reach here is when
// their bits agree.
std::uint64_t unixBits(Instant instant)
{
    return std::bit_cast<std::uint64_t>(instant.unixSeconds());
}

// Today's events that count, in timeline order, each copy after the first
// left out; no event is copied.
TimelineSweep::EventRefs morningRefs(const TimelineSweep::EventRefs& events, Instant now, const QTimeZone& zone)
{
    const QDate date = LocalTime::dateOf(now, zone);
    const Instant dayStart = LocalTime::startOfDay(date, zone);
    const Instant dayEnd = LocalTime::startOfDay(date.addDays(1), zone);

    TimelineSweep::EventRefs morning;
    for (const Event* event : events) {
        if (!event->cancelled && event->attendance != Attendance::declined && event->end > event->start
            && event->start < dayEnd && event->end > dayStart)
            morning.push_back(event);
    }
    // The loaded events are kept in timeline order.
    TimelineSweep::sortTimeline(morning, TimelineEngine::ListOrder::likelyTimeline);

    // Copies share their start, and the Unix seconds grow with the start, so
    // copies sit in one run of equal starts: only runs of two or more need
    // their identities compared.
    TimelineSweep::EventRefs kept;
    kept.reserve(morning.size());
    std::set<std::tuple<std::uint64_t, std::uint64_t, QString>> seen;
    for (std::size_t first = 0; first < morning.size();) {
        const std::uint64_t start = unixBits(morning[first]->start);
        std::size_t last = first + 1;
        while (last < morning.size() && unixBits(morning[last]->start) == start)
            ++last;
        if (last - first == 1) {
            kept.push_back(morning[first]);
        } else {
            for (std::size_t i = first; i < last; ++i) {
                if (seen.emplace(start, unixBits(morning[i]->end), identity(*morning[i])).second)
                    kept.push_back(morning[i]);
            }
        }
        first = last;
    }
    return kept;
}

std::optional<QString> firstNameCandidate(const Attendee& attendee)
{
    const QString name = Text::trimmed(attendee.name);
    if (name.contains(QLatin1Char('@')) || name == QStringLiteral("Unnamed participant")
        || name.contains(QLatin1Char(',')))
        return std::nullopt;

    QString word;
    for (const char32_t c : name.toUcs4()) {
        if (QChar::isSpace(c)) {
            if (!word.isEmpty())
                break;
            continue;
        }
        word.append(QString::fromUcs4(&c, 1));
    }
    if (Text::graphemeCount(word) < 2)
        return std::nullopt;
    const auto codePoints = word.toUcs4();
    if (std::none_of(codePoints.begin(), codePoints.end(), [](char32_t c) { return QChar::isLetter(c); }))
        return std::nullopt;
    return word;
}

} // namespace

std::vector<Event> events(const std::vector<Event>& events, Instant now, const QTimeZone& zone)
{
    return TimelineSweep::copies(morningRefs(TimelineSweep::all(events), now, zone));
}

std::vector<Event> events(std::vector<Event>&& events, Instant now, const QTimeZone& zone)
{
    return TimelineSweep::moved(events, morningRefs(TimelineSweep::all(events), now, zone));
}

std::vector<const Event*> eventRefs(const std::vector<const Event*>& events, Instant now, const QTimeZone& zone)
{
    return morningRefs(events, now, zone);
}

Instant boundary(const std::vector<Event>& events, Instant now, const QTimeZone& zone, qint64 cutoffMinutes)
{
    const qint64 minutes = std::clamp<qint64>(cutoffMinutes, 0, latestShortcutMinutes);
    const Instant cutoff = LocalTime::resolve(LocalTime::dateOf(now, zone), int(minutes / 60), int(minutes % 60), 0, zone);

    Instant result = cutoff;
    for (const Event* event : morningRefs(TimelineSweep::all(events), now, zone)) {
        if (isTimedMeeting(*event))
            result = min(result, event->start);
    }
    return result;
}

QString dayKey(Instant date, const QTimeZone& zone)
{
    const QDate day = LocalTime::dateOf(date, zone);
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

std::optional<QString> firstName(const QList<Attendee>& attendees)
{
    std::optional<QString> found;
    for (const Attendee& attendee : attendees) {
        if (!attendee.isCurrentUser.value_or(false) || attendee.isResource.value_or(false)
            || attendee.isGroup.value_or(false))
            continue;
        const auto candidate = firstNameCandidate(attendee);
        if (!candidate)
            continue;
        if (found && *found != *candidate)
            return std::nullopt;
        found = candidate;
    }
    return found;
}

QString dateLabel(Instant date, const QTimeZone& zone, const QLocale& locale)
{
    // The day is taken in the caller's zone with the shared resolver; ICU then
    // only names that calendar date, formatted at noon UTC.
    const QDate day = LocalTime::dateOf(date, zone);
    const double noonUtcMs = (double(QDateTime(day, QTime(12, 0), Qt::UTC).toSecsSinceEpoch())) * 1000.0;

    UErrorCode status = U_ZERO_ERROR;
    // The C locale reads as "en_US_POSIX", whose language is English (Qt
    // also tags it "en"), so it takes the fixed English pattern.
    const icu::Locale icuLocale = IcuBridge::locale(locale);
    icu::UnicodeString pattern;
    if (locale.language() == QLocale::English || locale.language() == QLocale::C) {
        pattern = icu::UnicodeString(u"EEEE, d MMMM");
    } else {
        const std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        if (U_SUCCESS(status))
            pattern = generator->getBestPattern(icu::UnicodeString(u"EEEEdMMMM"), status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            pattern = icu::UnicodeString(u"EEEE d MMMM");
        }
    }

    icu::SimpleDateFormat format(pattern, icuLocale, status);
    if (U_FAILURE(status))
        return QLocale::c().toString(day, QStringLiteral("dddd, d MMMM"));
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    icu::UnicodeString text;
    format.format(noonUtcMs, text);
    return IcuBridge::fromIcu(text);
}

QString takeaway(const std::vector<Event>& events, const QSet<QString>& briefIDs, Instant now,
    const std::function<QString(Instant)>& formatTime)
{
    const auto meetings = timedMeetings(events);
    std::vector<const Event*> interviews;
    for (const Event& meeting : meetings) {
        if (meeting.title.contains(QStringLiteral("interview"), Qt::CaseInsensitive))
            interviews.push_back(&meeting);
    }

    if (interviews.empty()) {
        if (meetings.empty())
            return QStringLiteral("No meetings scheduled today.");
        return QStringLiteral("Your first meeting starts at ") + formatTime(meetings.front().start) + QLatin1Char('.');
    }

    const std::size_t count = interviews.size();
    const QString countPhrase = count == 1 ? QStringLiteral("One interview")
        : count == 2                       ? QStringLiteral("Two interviews")
                                           : QString::number(count) + QStringLiteral(" interviews");
    const Event& first = *interviews.front();
    const bool allBriefed = std::all_of(interviews.begin(), interviews.end(),
        [&](const Event* interview) { return briefIDs.contains(interview->id); });
    if (first.start > now && allBriefed) {
        return countPhrase + QStringLiteral(" today\u2014review the ")
            + (count == 1 ? QStringLiteral("brief") : QStringLiteral("briefs")) + QStringLiteral(" before ")
            + formatTime(first.start) + QLatin1Char('.');
    }
    return countPhrase + QStringLiteral(" today, starting at ") + formatTime(first.start) + QLatin1Char('.');
}

double bookedSeconds(const std::vector<Event>& events, std::optional<Viewport> within)
{
    Instant cursor{-std::numeric_limits<double>::infinity()};
    double total = 0;
    for (const Event& meeting : timedMeetings(events)) {
        const Instant lower = within ? max(meeting.start, within->start) : meeting.start;
        const Instant upper = within ? min(meeting.end, within->end) : meeting.end;
        total += std::max(upper - max(lower, cursor), 0.0);
        cursor = max(cursor, upper);
    }
    return total;
}

} // namespace tarnwick::MorningBrief
