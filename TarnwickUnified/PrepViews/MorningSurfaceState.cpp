/*
 * Keeps the state the surface's sections share behind setters that store first and signal second,
 * so a slot that reads back sees the new value. Pointer, focus and prepared meetings share one
 * signal, and a listener asks isHighlighted again for its own event.
 */
#include "PrepViews/MorningSurfaceState.h"

#include <utility>

namespace tarnwick {

MorningSurfaceState::MorningSurfaceState(QObject* parent) : QObject(parent) {}

void MorningSurfaceState::setMetrics(MorningBriefLayoutMetrics metrics)
{
    if (m_metrics == metrics)
        return;
    m_metrics = metrics;
    Q_EMIT metricsChanged();
}

void MorningSurfaceState::setPrepared(MorningPreparedMeetings prepared)
{
    // Stored without a comparison, unlike the other setters: each call signals, even for equal
    // meetings, so listeners redraw on every refresh.
    m_prepared = std::move(prepared);
    Q_EMIT highlightChanged();
}

void MorningSurfaceState::setHighlighted(std::optional<QString> id)
{
    if (m_highlighted == id)
        return;
    m_highlighted = std::move(id);
    Q_EMIT highlightChanged();
}

void MorningSurfaceState::setFocused(std::optional<MorningFocusTarget> target)
{
    if (m_focused == target)
        return;
    m_focused = std::move(target);
    Q_EMIT highlightChanged();
}

bool MorningSurfaceState::isHighlighted(const QString& eventID) const
{
    return m_highlighted == eventID || (m_focused && m_focused->eventID == eventID);
}

void MorningSurfaceState::setShowFailure(bool shown)
{
    if (m_showFailure == shown)
        return;
    m_showFailure = shown;
    Q_EMIT showFailureChanged();
}

void MorningSurfaceState::setSourceSelection(std::optional<QStringList> selection)
{
    if (m_sourceSelection == selection)
        return;
    m_sourceSelection = std::move(selection);
    Q_EMIT sourceSelectionChanged();
}

} // namespace tarnwick
