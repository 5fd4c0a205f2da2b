/*
 * Gathers the model's present date, zone, settings and presentation and hands them to the
 * DaySchedule functions, which work out the answers. No result is kept here, so each call reflects
 * the model as it stands then.
 */
#include "AppModel/DaySchedules.h"

#include "AppModel/AppModel.h"
#include "TimelinePresentation/DaySchedule.h"

namespace tarnwick {

std::vector<DaySummary> DaySchedules::upcomingDaySummaries()
{
    return DaySchedule::upcoming(m_model.presentation().daySummaries(), m_model.currentDate(), m_model.timeZone());
}

std::optional<Instant> DaySchedules::upNextDay()
{
    return DaySchedule::upNextDay(m_model.presentation().upNext(), m_model.timeZone());
}

// Without a previewed day this returns before asking for the presentation. Otherwise the
// showDeclined setting goes along with the summaries and the presented events.
std::optional<DaySummary> DaySchedules::previewDaySummary()
{
    const std::optional<Instant>& previewDay = m_model.previewDay();
    if (!previewDay)
        return std::nullopt;
    PresentationState& presentation = m_model.presentation();
    return DaySchedule::previewDaySummary(previewDay, presentation.daySummaries(), presentation.presentedEvents(),
        m_model.timeZone(), m_model.settings().showDeclined);
}

bool DaySchedules::showsLastKnownSchedule() const
{
    const CalendarFeatureState& calendar = m_model.calendarState();
    return DaySchedule::showsLastKnownSchedule(m_model.demo(), calendar.lastRead(), calendar.readState());
}

bool DaySchedules::upcomingWeekLoaded() const
{
    return DaySchedule::upcomingWeekLoaded(m_model.demo(), m_model.currentDate(), m_model.timeZone(),
        m_model.refreshPipeline().loadedRange());
}

// The zone is read from the model at each call, so a zone change shows in the next label while the
// formatters stay.
QString DaySchedules::dayLabel(Instant date, bool shortForm) const
{
    return m_formatters.dayLabel(date, m_model.timeZone(), shortForm);
}

} // namespace tarnwick
