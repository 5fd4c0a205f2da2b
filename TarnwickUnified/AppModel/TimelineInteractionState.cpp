/*
 * Setters for the timeline's pointer and zoom state; each hands its field, the new value and the
 * field's own signal to Observable::write instead of assigning the member itself. The fields are
 * independent, so ending a zoom takes two calls, one for the active flag and one for the progress.
 */
#include "AppModel/TimelineInteractionState.h"

#include "Support/ObservableField.h"

namespace tarnwick {

void TimelineInteractionState::setHoverIDs(QStringList value)
{
    Observable::write(this, m_hoverIDs, std::move(value), &TimelineInteractionState::hoverIDsChanged);
}

void TimelineInteractionState::setNowMarkerHovered(bool value)
{
    Observable::write(this, m_nowMarkerHovered, value, &TimelineInteractionState::nowMarkerHoveredChanged);
}

void TimelineInteractionState::setHoveredDay(std::optional<Instant> value)
{
    Observable::write(this, m_hoveredDay, value, &TimelineInteractionState::hoveredDayChanged);
}

void TimelineInteractionState::setHoveredTimelineControl(std::optional<QString> value)
{
    Observable::write(this, m_hoveredTimelineControl, std::move(value), &TimelineInteractionState::hoveredTimelineControlChanged);
}

void TimelineInteractionState::setDayZoomActive(bool value)
{
    Observable::write(this, m_dayZoomActive, value, &TimelineInteractionState::dayZoomActiveChanged);
}

// The value is passed on as given; keeping it within 0...1 is up to the caller.
void TimelineInteractionState::setDayZoomProgress(double value)
{
    Observable::write(this, m_dayZoomProgress, value, &TimelineInteractionState::dayZoomProgressChanged);
}

void TimelineInteractionState::setExpandedAttendeeID(std::optional<QString> value)
{
    Observable::write(this, m_expandedAttendeeID, std::move(value), &TimelineInteractionState::expandedAttendeeIDChanged);
}

} // namespace tarnwick
