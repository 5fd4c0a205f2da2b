#pragma once

#include "DomainModel/Event.h"
#include "MeetingBriefs/MeetingPrep.h"
#include "TimelineGeometry/MeetingPresentationIdentity.h"
#include "TimelineGeometry/PrepPanelPresentation.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace tarnwick {

// The meeting prep panel's state. Every write sends `changes`; a field's own
// signal only on a real change.
class PreparationFeatureState final : public QObject {
    Q_OBJECT

public:
    explicit PreparationFeatureState(QObject* parent = nullptr) : QObject(parent) {}

    bool briefPanelVisible() const { return m_briefPanelVisible; }
    void setBriefPanelVisible(bool value);
    // The meeting whose preparation the panel shows.
    const std::optional<Event>& prepEvent() const { return m_prepEvent; }
    void setPrepEvent(std::optional<Event> value);
    // The local preparation the panel shows, for `prepEvent`'s meeting.
    const std::optional<MeetingPrep>& prep() const { return m_prep; }
    void setPrep(std::optional<MeetingPrep> value);
    // The meetings whose local preparation was made for another participation.
    const QSet<QString>& prepParticipationStale() const { return m_prepParticipationStale; }
    void setPrepParticipationStale(QSet<QString> value);
    bool prepBusy() const { return m_prepBusy; }
    void setPrepBusy(bool value);
    const QString& prepMessage() const { return m_prepMessage; }
    void setPrepMessage(QString value);
    const PrepPanelPresentation& presentation() const { return m_presentation; }
    void setPresentation(PrepPanelPresentation value);
    // The mutators always announce, even when the panel state stays as it was:
    // the window layer replays the presentation on each of them.
    void setPresentationDocked(bool docked);
    void setPresentationHovered(bool hovered);
    // `scopeID` is the meeting's preparation binding, `occurrenceID` its event id.
    const std::optional<MeetingPresentationIdentity>& pinnedPrepIdentity() const { return m_pinnedPrepIdentity; }
    void setPinnedPrepIdentity(std::optional<MeetingPresentationIdentity> value);
    const QString& prepTemplateID() const { return m_prepTemplateID; }
    void setPrepTemplateID(QString value);

Q_SIGNALS:
    void changes();
    void briefPanelVisibleChanged();
    void prepEventChanged();
    void prepChanged();
    void prepParticipationStaleChanged();
    void prepBusyChanged();
    void prepMessageChanged();
    void presentationChanged();
    void pinnedPrepIdentityChanged();
    void prepTemplateIDChanged();

private:
    bool m_briefPanelVisible = false;
    std::optional<Event> m_prepEvent;
    std::optional<MeetingPrep> m_prep;
    QSet<QString> m_prepParticipationStale;
    bool m_prepBusy = false;
    QString m_prepMessage;
    PrepPanelPresentation m_presentation;
    std::optional<MeetingPresentationIdentity> m_pinnedPrepIdentity;
    QString m_prepTemplateID = QStringLiteral("general");
};

} // namespace tarnwick
