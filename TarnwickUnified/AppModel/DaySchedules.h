#pragma once

#include "AppModel/DayFormatters.h"
#include "Support/Instant.h"
#include "TimelineGeometry/DayOverview.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarnwick {

class AppModel;

// The days beside today that the timeline offers: the coming days' summaries,
// the next day with a meeting, the previewed day, whether the schedule shown
// is only the last one known, and the weekday labels, whose formatters it
// keeps.
class DaySchedules final {
public:
    explicit DaySchedules(AppModel& model) : m_model(model) {}
    DaySchedules(const DaySchedules&) = delete;
    DaySchedules& operator=(const DaySchedules&) = delete;

    // The days that can be previewed: three after a Friday, else two.
    std::vector<DaySummary> upcomingDaySummaries();
    std::optional<Instant> upNextDay();
    // The summary of the previewed day; none when no day is previewed.
    std::optional<DaySummary> previewDaySummary();
    bool showsLastKnownSchedule() const;
    bool upcomingWeekLoaded() const;
    QString dayLabel(Instant date, bool shortForm) const;

private:
    AppModel& m_model;
    DayFormatters m_formatters;
};

} // namespace tarnwick
