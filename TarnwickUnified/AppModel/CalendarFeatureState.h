#pragma once

#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Event.h"
#include "Support/Instant.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

// The calendar read as the views see it. Every write sends `changes`; a
// field's own signal only on a real change. The two revisions are cache keys
// and never send `changes`.
class CalendarFeatureState final : public QObject {
    Q_OBJECT

public:
    explicit CalendarFeatureState(QObject* parent = nullptr) : QObject(parent) {}

    // Raised whenever what the timeline draws must be rebuilt.
    qint64 renderRevision() const { return m_renderRevision; }
    void setRenderRevision(qint64 value);
    // Raised whenever the caches derived from the eligible events are dropped.
    qint64 eligibilityRevision() const { return m_eligibilityRevision; }
    void setEligibilityRevision(qint64 value);

    // Every event of the loaded range as the source returned it, unfiltered.
    // The list is immutable once stored: a new read replaces it whole, so
    // holders of `sharedEvents()` keep the list they were given.
    const std::vector<Event>& events() const { return *m_events; }
    const std::shared_ptr<const std::vector<Event>>& sharedEvents() const { return m_events; }
    void setEvents(std::vector<Event> value);
    // A list another holder keeps too, such as the source that read it;
    // one equal to the held list replaces it without a signal.
    void setSharedEvents(std::shared_ptr<const std::vector<Event>> value);
    const std::vector<CalendarInfo>& calendars() const { return m_calendars; }
    void setCalendars(std::vector<CalendarInfo> value);
    const QString& readState() const { return m_readState; }
    void setReadState(QString value);
    std::optional<Instant> lastRead() const { return m_lastRead; }
    void setLastRead(std::optional<Instant> value);
    bool isRefreshing() const { return m_isRefreshing; }
    void setIsRefreshing(bool value);
    bool connecting() const { return m_connecting; }
    void setConnecting(bool value);
    const std::optional<QString>& googleConnectionError() const { return m_googleConnectionError; }
    void setGoogleConnectionError(std::optional<QString> value);

Q_SIGNALS:
    void changes();
    void renderRevisionChanged();
    void eligibilityRevisionChanged();
    void eventsChanged();
    void calendarsChanged();
    void readStateChanged();
    void lastReadChanged();
    void isRefreshingChanged();
    void connectingChanged();
    void googleConnectionErrorChanged();

private:
    qint64 m_renderRevision = 0;
    qint64 m_eligibilityRevision = 0;
    std::shared_ptr<const std::vector<Event>> m_events = std::make_shared<const std::vector<Event>>();
    std::vector<CalendarInfo> m_calendars;
    QString m_readState = QStringLiteral("Calendar not connected");
    std::optional<Instant> m_lastRead;
    bool m_isRefreshing = false;
    bool m_connecting = false;
    std::optional<QString> m_googleConnectionError;
};

} // namespace tarnwick
