#include "Briefs/AgentContextCheck.h"

#include "AssistantRuntimes/AgentServices.h"
#include "AssistantRuntimes/NativeProfileAudit.h"
#include "AssistantRuntimes/RuntimeDiscovery.h"
#include "AssistantRuntimes/ToolPolicyCompiler.h"
#include "AssistantRuntimes/WorkFolderTrust.h"
#include "Briefs/AgentContextCheckHost.h"
#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/AgentPrepHost.h"
#include "Briefs/NativeAgentPreparation.h"
#include "DomainModel/PrepAssistant.h"
#include "PreparationContract/BriefValidator.h"
#include "PreparationContract/PrepRequest.h"
#include "Support/Overloaded.h"

#include <QStringList>

#include <algorithm>
#include <string_view>
#include <functional>

namespace tarnwick {

namespace {

const QString calendarSource = QStringLiteral("calendar");

// What the failure rule shows and stores for an error that is not a preparation failure.
constexpr AgentPrepFailure otherError = AgentPrepFailure::startup;

} // namespace

QString AgentContextCheck::contextCheckedStage(int observed)
{
    return QStringLiteral("Context checked · ") + QString::number(observed)
        + QStringLiteral(" observed sources. Revalidate after account or configuration changes.");
}

AgentPrepAlert AgentContextCheck::workContextAlert(const ContextProfile& profile)
{
    QStringList sources;
    for (const auto& source : profile.sources)
        sources.append(source.sourceID);
    return {.message = QStringLiteral("Check work context with ") + enumTitle(profile.provider) + QStringLiteral("?"),
            .informativeText = QStringLiteral("This uses a synthetic meeting to test your approved work sources. It can send work "
                                              "context to the configured provider and consume usage. No calendar details are sent. "
                                              "Native trusted hooks and connector processes may run. Sources: ")
                + sources.join(QStringLiteral(", ")) + QStringLiteral("."),
            .confirmTitle = QStringLiteral("Check work context"),
            .cancelTitle = QStringLiteral("Cancel")};
}

Event AgentContextCheck::syntheticMeeting(Instant now)
{
    Event event;
    event.id = syntheticEventID;
    event.calendarID = QStringLiteral("synthetic");
    event.title = QStringLiteral("Synthetic context readiness check");
    event.start = now + 86400;
    event.end = now + 88200;
    event.allDay = false;
    event.cancelled = false;
    event.attendance = Attendance::unknown;
    event.category = Category::meeting;
    event.availability = Availability::busy;
    event.color = QStringLiteral("7B9FC2");
    return event;
}

AgentContextCheck::~AgentContextCheck()
{
    // A check still going ends without a word when it next resumes.
    if (m_task)
        m_task->cancel();
}

void AgentContextCheck::start(bool workContext)
{
    m_thread.check();
    // 1. The stored profiles, read once per launch. (No demo mode runs on
    // this platform, so there is no synthetic answer to give.)
    m_lifecycle.loadProfilesIfNeeded();
    // 3. Local assistants allowed, and a stored profile whose work folder the user trusted.
    const auto profile = m_lifecycle.selectedProfile();
    if (!m_host.localAgentsAllowed() || !profile || !profile->trustAcknowledgedAt) {
        m_state.setAgentStage(untrustedStage);
        return;
    }
    // 4. One agent task at a time: a second press says nothing.
    if (m_lifecycle.isRunning())
        return;
    // The agent runs the folder's hooks as the user: a folder another
    // account can change is never checked, let alone run.
    if (!WorkFolderTrust::onlyOwnerCanChange(profile->workDirectory)) {
        m_state.setAgentStage(WorkFolderTrust::refusedStage);
        return;
    }
    const quint64 admission = ++m_admission;
    if (!workContext) {
        launch(*profile, false);
        return;
    }
    // 5. The work-context strength may send work context: asked first.
    auto answered = [this, alive = std::weak_ptr<int>(m_alive), admission, profile = *profile](bool confirmed) {
        if (!confirmed || !alive.lock() || admission != m_admission || m_lifecycle.isRunning())
            return;
        launch(profile, true);
    };
    AgentPrepAlerts* alerts = m_lifecycle.alerts();
    if (!alerts)
        return;
    alerts->ask(workContextAlert(*profile), std::move(answered));
}

void AgentContextCheck::launch(ContextProfile profile, bool workContext)
{
    // 6. What the pane shows while the check runs.
    m_state.setAgentStage(checkingStage);
    m_state.setAgentFailure(std::nullopt);
    // 7. The task, in the agent slot before its body runs, so that a check
    // ending before its first suspension lets go of itself.
    const quint64 number = ++m_runs;
    const FeatureTask task = FeatureTask::make([this, profile = std::move(profile), workContext, number,
                                                   alive = std::weak_ptr<int>(m_alive)](std::stop_token stop) -> QCoro::Task<> {
        co_await run(profile, workContext, number, alive, std::move(stop));
    });
    m_task = task;
    m_lifecycle.holdTask(task);
    task.begin();
}

QCoro::Task<> AgentContextCheck::run(ContextProfile profile, bool workContext, quint64 number, std::weak_ptr<int> alive,
                                     std::stop_token stop)
{
    // After each suspension: the owner is still there and nobody cancelled.
    // A cancelled check ends quietly: a reset or a newly saved profile must
    // not be overwritten by the copy this check took.
    const std::function<bool()> wanted = [&] { return !alive.expired() && !stop.stop_requested(); };
    const std::function<void(AgentPrepFailure)> failWith = [&](AgentPrepFailure failure) {
        fail(profile, failure);
        finish(number);
    };
    if (alive.expired())
        co_return;

    // 1. The agent's environment.
    const auto environment = m_prepHost.agentEnvironment(profile);
    if (!environment) {
        failWith(environment.error());
        co_return;
    }
    // 2. The agent's own report, through a runner this frame keeps.
    const std::shared_ptr<AgentRunning> runner = m_host.agentServices().runner();
    if (!runner) {
        failWith(AgentPrepFailure::startup);
        co_return;
    }
    // Each task is awaited from a named variable: GCC 12 destroys the
    // temporaries of a co_await expression twice.
    auto probing = RuntimeDiscovery::probe(profile, *runner, *environment, stop);
    const auto probe = co_await std::move(probing);
    if (!wanted())
        co_return;
    if (!probe) {
        failWith(probe.error());
        co_return;
    }
    if (!probe->requiredFlagsPresent) {
        failWith(AgentPrepFailure::unsupportedRuntime);
        co_return;
    }
    // 3. What the probe found.
    profile.runtimeVersion = probe->version;
    profile.authMode = probe->authMode;
    profile.readiness = ContextReadiness::runtimeReady;
    // 4. The connection strength ends here.
    if (!workContext) {
        store(profile);
        m_state.setAgentStage(runtimeReadyStage);
        finish(number);
        co_return;
    }
    // 5. The tool policy compiles (only a test), and the settings audit gives the fingerprint.
    if (const auto policy = ToolPolicyCompiler::compile(profile); !policy) {
        failWith(policy.error());
        co_return;
    }
    const auto fingerprint = NativeProfileAudit::audit(profile, *environment);
    if (!fingerprint) {
        failWith(fingerprint.error().prepFailure().value_or(otherError));
        co_return;
    }
    profile.fingerprint = *fingerprint;
    // 6. The made-up meeting's request.
    const Instant now = m_prepHost.currentDate();
    const PrepRequest request = PrepRequest::build(syntheticMeeting(now), profile, now, m_prepHost.timeZone());
    // 7. One real preparation under the shared call guard, counted nowhere.
    NativeAgentPreparation preparation(m_host.agentServices(), false);
    AgentStreamCollector::Progress progress = [this, alive, number, stop](QString line) -> QCoro::Task<void> {
        if (alive.lock() && !stop.stop_requested() && number == m_runs)
            m_state.setAgentStage(std::move(line));
        co_return;
    };
    auto preparing = preparation.prepare(request, profile, *environment, progress, stop);
    const auto answer = co_await std::move(preparing);
    if (!wanted())
        co_return;
    if (!answer) {
        std::visit(Overloaded{
                       [&](const AssistantCallBlock& block) {
                           pause(block);
                           finish(number);
                       },
                       [&](const GuardedCallCancelled&) { failWith(AgentPrepFailure::cancelled); },
                       [&](const AgentAdapterError& error) { failWith(error.failure().value_or(otherError)); },
                   },
                   answer.error());
        co_return;
    }
    // 8. The answer validated as a brief would be; the brief is not kept.
    const QByteArray& data = answer->data;
    const auto brief = BriefValidator::validate(std::string_view(data.constData(), std::size_t(data.size())), request, profile,
                                                answer->evidence, m_prepHost.currentDate(), validationKey, answer->sessionID);
    if (!brief) {
        const auto* failure = std::get_if<AgentPrepFailure>(&brief.error().error);
        failWith(failure ? *failure : otherError);
        co_return;
    }
    // 9. Every required source answered and none of them failed.
    const EvidenceLedger& ledger = answer->evidence;
    for (const auto& source : profile.sources) {
        if (source.required && (!ledger.observedSourceIDs.contains(source.sourceID) || ledger.unavailable.contains(source.sourceID))) {
            failWith(AgentPrepFailure::noContext);
            co_return;
        }
    }
    // 10. At least one work source beside the calendar answered.
    const int observed = int(std::count_if(ledger.observedSourceIDs.begin(), ledger.observedSourceIDs.end(),
                                           [](const QString& id) { return id != calendarSource; }));
    if (observed < 1) {
        failWith(AgentPrepFailure::noContext);
        co_return;
    }
    // 11. Accepted, limited when some source could not be searched.
    profile.readiness = ledger.unavailable.empty() ? ContextReadiness::contextReady : ContextReadiness::limitedContext;
    profile.checkedAt = m_prepHost.currentDate();
    store(profile);
    // 12. Said so.
    m_state.setAgentStage(contextCheckedStage(observed));
    finish(number);
}

void AgentContextCheck::fail(ContextProfile profile, AgentPrepFailure failure)
{
    m_state.setAgentFailure(failure);
    profile.readiness = failure == AgentPrepFailure::unsafeConfiguration ? ContextReadiness::unsafeConfiguration
                                                                         : ContextReadiness::unsupportedConfiguration;
    profile.checkedAt = std::nullopt;
    store(profile);
    m_state.setAgentStage(message(failure));
}

void AgentContextCheck::pause(const AssistantCallBlock& block)
{
    // The guard refused the call: nothing was learnt of the profile.
    m_state.setAgentFailure(AgentPrepFailure::safetyPaused);
    m_state.setAgentStage(block.errorDescription());
}

void AgentContextCheck::store(const ContextProfile& profile)
{
    auto profiles = m_state.agentProfiles();
    std::erase_if(profiles, [&](const ContextProfile& stored) { return stored.id == profile.id; });
    profiles.push_back(profile);
    m_state.setAgentProfiles(profiles);
    m_prepHost.saveProfiles(profiles);
}

void AgentContextCheck::finish(quint64 number)
{
    // The slot is emptied only while it still holds this check.
    if (number != m_runs || !m_task)
        return;
    m_lifecycle.releaseTask(*m_task);
    m_task.reset();
}

} // namespace tarnwick
