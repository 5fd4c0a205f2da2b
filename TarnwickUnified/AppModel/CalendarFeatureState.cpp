#include "AppModel/CalendarFeatureState.h"

#include "Support/ObservableField.h"

namespace tarnwick {

void CalendarFeatureState::setRenderRevision(qint64 value)
{
    Observable::writeQuietly(this, m_renderRevision, value, &CalendarFeatureState::renderRevisionChanged);
}

void CalendarFeatureState::setEligibilityRevision(qint64 value)
{
    Observable::writeQuietly(this, m_eligibilityRevision, value, &CalendarFeatureState::eligibilityRevisionChanged);
}

void CalendarFeatureState::setEvents(std::vector<Event> value)
{
    // An identical read keeps the list its holders already share.
    const bool differs = value != *m_events;
    // The pointer's identity counts too: `CalendarRefresh::heldRevision` compares it with the list
    // it holds, so swapping in an equal copy would void the held revision.
    if (differs)
        m_events = std::make_shared<const std::vector<Event>>(std::move(value));
    // Sent after the new list is stored, so a directly connected slot already reads the new
    // events.
    Q_EMIT changes();
    if (differs)
        Q_EMIT eventsChanged();
}

void CalendarFeatureState::setSharedEvents(std::shared_ptr<const std::vector<Event>> value)
{
    // An identical list is taken in place of the held one all the same, with
    // nothing announced: its other holder keeps this one, and the old would
    // stay as a second copy of every event. Holders of the old one keep it.
    const bool differs = *value != *m_events;
    m_events = std::move(value);
    if (!differs)
        return;
    Q_EMIT changes();
    Q_EMIT eventsChanged();
}

void CalendarFeatureState::setCalendars(std::vector<CalendarInfo> value)
{
    Observable::write(this, m_calendars, std::move(value), &CalendarFeatureState::calendarsChanged);
}

void CalendarFeatureState::setReadState(QString value)
{
    Observable::write(this, m_readState, std::move(value), &CalendarFeatureState::readStateChanged);
}

void CalendarFeatureState::setLastRead(std::optional<Instant> value)
{
    Observable::write(this, m_lastRead, value, &CalendarFeatureState::lastReadChanged);
}

void CalendarFeatureState::setIsRefreshing(bool value)
{
    Observable::write(this, m_isRefreshing, value, &CalendarFeatureState::isRefreshingChanged);
}

void CalendarFeatureState::setConnecting(bool value)
{
    Observable::write(this, m_connecting, value, &CalendarFeatureState::connectingChanged);
}

void CalendarFeatureState::setGoogleConnectionError(std::optional<QString> value)
{
    Observable::write(this, m_googleConnectionError, std::move(value), &CalendarFeatureState::googleConnectionErrorChanged);
}

} // namespace tarnwick
