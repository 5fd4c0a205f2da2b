#pragma once

#include <QObject>
#include <QString>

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

Q_SIGNALS:
    void changes();
    void agentStageChanged();
    void agentRunEventIDChanged();

private:
    QString m_agentStage;
    std::optional<QString> m_agentRunEventID;
};

} // namespace tarnwick
