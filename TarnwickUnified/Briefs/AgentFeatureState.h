#pragma once

#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/ContextProfile.h"
#include "PreparationContract/ValidatedBrief.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <vector>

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
    // The agent brief shown for the prep panel's meeting.
    const std::optional<ValidatedBrief>& agentBrief() const { return m_agentBrief; }
    void setAgentBrief(std::optional<ValidatedBrief> value);
    // Why the last run failed.
    const std::optional<AgentPrepFailure>& agentFailure() const { return m_agentFailure; }
    void setAgentFailure(std::optional<AgentPrepFailure> value);
    // The reviewed agent profiles, at most one per assistant.
    const std::vector<ContextProfile>& agentProfiles() const { return m_agentProfiles; }
    void setAgentProfiles(std::vector<ContextProfile> value);
    // The meetings whose agent or adaptive preparation was made for another participation.
    const QSet<QString>& agentParticipationStale() const { return m_agentParticipationStale; }
    void setAgentParticipationStale(QSet<QString> value);

Q_SIGNALS:
    void changes();
    void agentBriefsChanged();
    void agentParticipationStaleChanged();
    void agentStageChanged();
    void agentRunEventIDChanged();
    void agentBriefChanged();
    void agentFailureChanged();
    void agentProfilesChanged();

private:
    QString m_agentStage;
    std::optional<QString> m_agentRunEventID;
    std::map<QString, ValidatedBrief> m_agentBriefs;
    QSet<QString> m_agentParticipationStale;
    std::optional<ValidatedBrief> m_agentBrief;
    std::optional<AgentPrepFailure> m_agentFailure;
    std::vector<ContextProfile> m_agentProfiles;
};

} // namespace tarnwick
