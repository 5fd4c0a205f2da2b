/*
 * Writes the new instants before it raises the revision and emits the signal, so a directly
 * connected slot already reads the new times and number.
 */
#include "AppModel/PresentationClock.h"

namespace tarnwick {

PresentationClock::PresentationClock(Instant date, QObject* parent)
    : QObject(parent), m_currentDate(date), m_displayedDate(date)
{
}

void PresentationClock::set(Instant date)
{
    m_currentDate = date;
    m_displayedDate = date;
    bumpRevision();
}

void PresentationClock::advance(Instant date, bool updatingDisplay)
{
    m_currentDate = date;
    if (!updatingDisplay)
        return;
    m_displayedDate = date;
    bumpRevision();
}

void PresentationClock::bumpRevision()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}

} // namespace tarnwick
