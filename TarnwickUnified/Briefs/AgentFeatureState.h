#pragma once

#include "PreparationContract/ValidatedBrief.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace tarnwick {

// The agent preparation as the prep panel shows it. Every write sends
// `changes`; a field's own signal only on a real change.
class AgentFeatureState final : public QObject {
    Q_OBJECT

public:
    explicit AgentFeatureState(QObject* parent = nullptr) : QObject(parent) {}

    const QString& agentStage() const { return m_agentStage; }
    void setAgentStage(QString value);
    // The event whose agent preparation is running.
    const std::optional<QString>& agentRunEventID() const { return m_agentRunEventID; }
    void setAgentRunEventID(std::optional<QString> value);

    // The agent briefs the panel holds, by event id.
    const std::map<QString, ValidatedBrief>& agentBriefs() const { return m_agentBriefs; }
    void setAgentBriefs(std::map<QString, ValidatedBrief> value);
    // The meetings whose agent or adaptive preparation was made for another participation.
    const QSet<QString>& agentParticipationStale() const { return m_agentParticipationStale; }
    void setAgentParticipationStale(QSet<QString> value);

Q_SIGNALS:
    void changes();
    void agentBriefsChanged();
    void agentParticipationStaleChanged();
    void agentStageChanged();
    void agentRunEventIDChanged();

private:
    QString m_agentStage;
    std::optional<QString> m_agentRunEventID;
    std::map<QString, ValidatedBrief> m_agentBriefs;
    QSet<QString> m_agentParticipationStale;
};

} // namespace tarnwick
