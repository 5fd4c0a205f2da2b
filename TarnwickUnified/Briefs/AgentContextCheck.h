#pragma once

#include "Briefs/AgentPrepAlerts.h"
#include "Briefs/FeatureTask.h"
#include "DomainModel/Event.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/ContextProfile.h"
#include "Support/Instant.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace tarnwick {

class AgentContextCheckHost;
class AgentFeatureState;
class AgentLifecycle;
class AgentPrepHost;
struct AssistantCallBlock;

// The settings' two checks of the chosen assistant's profile: its
// installation, or its work context through one preparation of a made-up
// meeting. The check runs in the agent task slot, so it never runs beside
// an agent preparation, and cancelling agent preparation stops it.
class AgentContextCheck final {
public:
    inline static const QString untrustedStage = QStringLiteral("Choose and trust the work folder first.");
    inline static const QString checkingStage = QStringLiteral("Checking installation and native authentication");
    inline static const QString runtimeReadyStage =
        QStringLiteral("Runtime ready; work sources not yet tested. Review access, then Check work context.");
    inline static const QString syntheticEventID = QStringLiteral("synthetic-context-check");
    // The key the made-up meeting's answer is validated under; nothing is cached.
    inline static const QString validationKey = QStringLiteral("context-check");

    // The line once the work context was accepted with `observed` work sources.
    static QString contextCheckedStage(int observed);
    // The question before a work-context check, which may send work context.
    static AgentPrepAlert workContextAlert(const ContextProfile& profile);
    // The meeting the work-context check prepares: a day after `now`, half
    // an hour long, with nothing of the user's calendar in it.
    static Event syntheticMeeting(Instant now);

    AgentContextCheck(AgentFeatureState& state, AgentLifecycle& lifecycle, AgentPrepHost& prepHost, AgentContextCheckHost& host)
        : m_state(state), m_lifecycle(lifecycle), m_prepHost(prepHost), m_host(host)
    {
    }
    ~AgentContextCheck();
    AgentContextCheck(const AgentContextCheck&) = delete;
    AgentContextCheck& operator=(const AgentContextCheck&) = delete;

    // Checks the stored profile of the chosen assistant. `workContext`: the
    // work-context strength, asked of the user first.
    void start(bool workContext);

private:
    void launch(ContextProfile profile, bool workContext);
    QCoro::Task<> run(ContextProfile profile, bool workContext, quint64 number, std::weak_ptr<int> alive, std::stop_token stop);
    // The end of every error but a cancel: the call guard's refusal leaves
    // the profile alone, anything else marks it and stores it.
    void fail(ContextProfile profile, AgentPrepFailure failure);
    void pause(const AssistantCallBlock& block);
    // Replaces the stored profile of the same id and saves the list.
    void store(const ContextProfile& profile);
    void finish(quint64 run);

    ThreadAffinity m_thread;
    AgentFeatureState& m_state;
    AgentLifecycle& m_lifecycle;
    AgentPrepHost& m_prepHost;
    AgentContextCheckHost& m_host;
    // Raised by every question, so only the answer to the latest one counts.
    quint64 m_admission = 0;
    // Raised by every check started, so an older one's end leaves a newer one alone.
    quint64 m_runs = 0;
    std::optional<FeatureTask> m_task; // the latest check, while it may run
    // Held weakly by what may call back after this object has gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tarnwick
