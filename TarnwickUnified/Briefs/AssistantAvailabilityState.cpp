/*
 * Stores what the views show about assistants and announces changes; the set of writers being
 * checked takes the quiet write, which keeps it out of `changes`.
 */
#include "Briefs/AssistantAvailabilityState.h"

#include "Support/ObservableField.h"

namespace tarnwick {

void AssistantAvailabilityState::setChecking(std::set<BriefWriter> value)
{
    Observable::writeQuietly(this, m_checking, std::move(value), &AssistantAvailabilityState::checkingChanged);
}

void AssistantAvailabilityState::modifyChecking(const std::function<void(std::set<BriefWriter>&)>& modify)
{
    // The callback edits the live set and the signal follows, so listeners read the finished set.
    // If it throws, nothing is announced.
    modify(m_checking);
    Q_EMIT checkingChanged();
}

void AssistantAvailabilityState::setReadiness(std::map<BriefWriter, BriefReadiness> value)
{
    Observable::write(this, m_readiness, std::move(value), &AssistantAvailabilityState::readinessChanged);
}

void AssistantAvailabilityState::setAssistantDiscoverySummary(QString value)
{
    Observable::write(this, m_assistantDiscoverySummary, std::move(value), &AssistantAvailabilityState::assistantDiscoverySummaryChanged);
}

void AssistantAvailabilityState::setDiagnosticStatus(QString value)
{
    Observable::write(this, m_diagnosticStatus, std::move(value), &AssistantAvailabilityState::diagnosticStatusChanged);
}

} // namespace tarnwick
