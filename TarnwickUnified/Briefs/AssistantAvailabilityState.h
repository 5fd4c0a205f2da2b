#pragma once

#include "AssistantRuntimes/BriefReadiness.h"
#include "MeetingBriefs/BriefWriter.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <set>

namespace tarnwick {

// What is known about the installed assistants. `checking` is watched by the
// views but never sends `changes`; the texts follow the usual rule.
class AssistantAvailabilityState final : public QObject {
    Q_OBJECT

public:
    explicit AssistantAvailabilityState(QObject* parent = nullptr) : QObject(parent) {}

    // Writers whose readiness is being determined.
    const std::set<BriefWriter>& checking() const { return m_checking; }
    void setChecking(std::set<BriefWriter> value);
    // In place: always announced, never compared.
    void modifyChecking(const std::function<void(std::set<BriefWriter>&)>& modify);
    const std::map<BriefWriter, BriefReadiness>& readiness() const { return m_readiness; }
    void setReadiness(std::map<BriefWriter, BriefReadiness> value);
    const QString& assistantDiscoverySummary() const { return m_assistantDiscoverySummary; }
    void setAssistantDiscoverySummary(QString value);
    const QString& diagnosticStatus() const { return m_diagnosticStatus; }
    void setDiagnosticStatus(QString value);

Q_SIGNALS:
    void changes();
    void checkingChanged();
    void readinessChanged();
    void assistantDiscoverySummaryChanged();
    void diagnosticStatusChanged();

private:
    std::set<BriefWriter> m_checking;
    std::map<BriefWriter, BriefReadiness> m_readiness;
    QString m_assistantDiscoverySummary = QStringLiteral("Checking installed assistants…");
    QString m_diagnosticStatus;
};

} // namespace tarnwick
