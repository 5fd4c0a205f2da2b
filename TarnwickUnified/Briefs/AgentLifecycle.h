#pragma once

#include "DomainModel/Participation.h"
#include "Support/ThreadAffinity.h"

#include <QSet>
#include <QString>

#include <map>

namespace tarnwick {

class AgentFeatureState;
class AgentPrepHost;

// The agent preparation of the prep panel as the model runs it: the run
// generation, the keys under which briefs were made and the background
// batch's attempts. What the panel shows lives in the agent slice; a cancel
// also raises the adaptive generation, because adaptive runs go through the
// agent.
class AgentLifecycle final {
public:
    AgentLifecycle(AgentFeatureState& state, AgentPrepHost& host) : m_state(state), m_host(host) {}
    AgentLifecycle(const AgentLifecycle&) = delete;
    AgentLifecycle& operator=(const AgentLifecycle&) = delete;

    qint64 generation() const { return m_generation; }
    const std::map<QString, QString>& runKeys() const { return m_runKeys; }
    const QSet<QString>& backgroundAttempts() const { return m_backgroundAttempts; }

    // Makes a running preparation's late result drop itself and clears the
    // running event.
    void cancelPreparation();
    // Cancels, then forgets every run key and background attempt: the
    // calendar bindings they were made under may have changed.
    void resetForCalendarChange();
    // A participation saved for the meeting `eventID`: its agent brief and
    // adaptive preparation are marked when made for another one (none
    // counts as unknown), and the mark is cleared otherwise.
    void applyParticipation(const QString& eventID, Participation participation);
    // A participation kept for this session only marks the meeting.
    void markParticipationStale(const QString& eventID);

private:
    ThreadAffinity m_thread;
    AgentFeatureState& m_state;
    AgentPrepHost& m_host;
    qint64 m_generation = 0;
    std::map<QString, QString> m_runKeys;
    QSet<QString> m_backgroundAttempts;
};

} // namespace tarnwick
