/*
 * Changes the prep panel's state and announces it. Apart from the two mutators that alter the
 * presentation in place, each setter hands its field, the new value and the field's signal to
 * Observable::write.
 */
#include "AppModel/PreparationFeatureState.h"

#include "Support/ObservableField.h"

namespace tarnwick {

void PreparationFeatureState::setBriefPanelVisible(bool value)
{
    Observable::write(this, m_briefPanelVisible, value, &PreparationFeatureState::briefPanelVisibleChanged);
}

// Leaves m_prep as it is; PreparationLifecycle::applyParticipation therefore compares the
// preparation's eventID with the event before using the two together.
void PreparationFeatureState::setPrepEvent(std::optional<Event> value)
{
    Observable::write(this, m_prepEvent, std::move(value), &PreparationFeatureState::prepEventChanged);
}

void PreparationFeatureState::setPrep(std::optional<MeetingPrep> value)
{
    Observable::write(this, m_prep, std::move(value), &PreparationFeatureState::prepChanged);
}

// Replaces the whole set. To add one meeting, a caller copies the current set, inserts the id and
// passes it back, as PreparationLifecycle::markParticipationStale does.
void PreparationFeatureState::setPrepParticipationStale(QSet<QString> value)
{
    Observable::write(this, m_prepParticipationStale, std::move(value), &PreparationFeatureState::prepParticipationStaleChanged);
}

void PreparationFeatureState::setPrepBusy(bool value)
{
    Observable::write(this, m_prepBusy, value, &PreparationFeatureState::prepBusyChanged);
}

void PreparationFeatureState::setPrepMessage(QString value)
{
    Observable::write(this, m_prepMessage, std::move(value), &PreparationFeatureState::prepMessageChanged);
}

void PreparationFeatureState::setPresentation(PrepPanelPresentation value)
{
    Observable::write(this, m_presentation, value, &PreparationFeatureState::presentationChanged);
}

// Emits by hand instead of using Observable::write: docking an already docked panel still sends
// both signals.
void PreparationFeatureState::setPresentationDocked(bool docked)
{
    m_presentation.setDocked(docked);
    Q_EMIT changes();
    Q_EMIT presentationChanged();
}

void PreparationFeatureState::setPresentationHovered(bool hovered)
{
    m_presentation.setHovered(hovered);
    // Emitted after the field is updated, so a directly connected slot reads the new hover state.
    Q_EMIT changes();
    Q_EMIT presentationChanged();
}

void PreparationFeatureState::setPinnedPrepIdentity(std::optional<MeetingPresentationIdentity> value)
{
    Observable::write(this, m_pinnedPrepIdentity, std::move(value), &PreparationFeatureState::pinnedPrepIdentityChanged);
}

void PreparationFeatureState::setPrepTemplateID(QString value)
{
    Observable::write(this, m_prepTemplateID, std::move(value), &PreparationFeatureState::prepTemplateIDChanged);
}

} // namespace tarnwick
