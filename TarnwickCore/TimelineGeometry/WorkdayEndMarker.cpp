#include "TimelineGeometry/WorkdayEndMarker.h"

#include "Support/LocalTime.h"
#include "Support/Text.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <algorithm>

namespace tarnwick::WorkdayEndMarker {

namespace {

// Bounds the loop over days whatever the viewport.
constexpr int maxDays = 32;

} // namespace

QString Boundary::id() const
{
    return Text::shortestDecimal(configured.unixSeconds()) + (muted ? QStringLiteral(":true") : QStringLiteral(":false"));
}

std::vector<Instant> dates(const Viewport& viewport, qint64 minutes, const QTimeZone& zone, const QLocale& weekLocale)
{
    if (!(viewport.end > viewport.start))
        return {};
    const qint64 clamped = std::clamp<qint64>(minutes, 0, 1439);
    const int hour = int(clamped / 60);
    const int minute = int(clamped % 60);
    const auto workingDays = weekLocale.weekdays();

    std::vector<Instant> result;
    QDate date = LocalTime::dateOf(viewport.start, zone);
    Instant day = LocalTime::startOfDay(date, zone);
    for (int examined = 0; examined < maxDays && day < viewport.end; ++examined) {
        const Instant nextDay = LocalTime::startOfDay(date.addDays(1), zone);
        if (workingDays.contains(Qt::DayOfWeek(date.dayOfWeek()))) {
            const Instant end = LocalTime::resolve(date, hour, minute, 0, zone);
            if (day <= end && end < nextDay && viewport.contains(end))
                result.push_back(end);
        }
        if (!(nextDay > day))
            break;
        date = date.addDays(1);
        day = nextDay;
    }
    return result;
}

std::vector<Boundary> boundaries(const Viewport& viewport, const std::vector<Event>& events, qint64 minutes,
    const QTimeZone& zone, bool includeDeclined)
{
    if (!(viewport.end > viewport.start))
        return {};
    const QDate firstDate = LocalTime::dateOf(viewport.start, zone);
    const Viewport widened{.start = LocalTime::startOfDay(firstDate.addDays(-1), zone), .end = viewport.end};

    std::vector<Event> meetings = TimelineEngine::filtered(events, true, {}, includeDeclined);
    std::erase_if(meetings, [](const Event& e) {
        return e.allDay || e.category != Category::meeting || e.end < e.start;
    });

    std::vector<Boundary> marks;
    for (const Instant configured : dates(widened, minutes, zone)) {
        const QDate date = LocalTime::dateOf(configured, zone);
        const Instant dayStart = LocalTime::startOfDay(date, zone);
        const Instant dayEnd = LocalTime::startOfDay(date.addDays(1), zone);
        Instant effective = configured;
        for (const Event& meeting : meetings) {
            if (dayStart <= meeting.start && meeting.start < dayEnd)
                effective = max(effective, meeting.end);
        }
        if (effective != configured && viewport.contains(configured))
            marks.push_back({.date = configured, .configured = configured, .muted = true});
        if (viewport.contains(effective))
            marks.push_back({.date = effective, .configured = configured, .muted = false});
    }
    std::stable_sort(marks.begin(), marks.end(), [](const Boundary& a, const Boundary& b) { return a.date < b.date; });
    return marks;
}

} // namespace tarnwick::WorkdayEndMarker
