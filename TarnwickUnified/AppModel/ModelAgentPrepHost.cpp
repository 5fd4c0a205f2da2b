/*
 * Connects the agent lifecycle to the app model's separate parts. Most calls forward directly; the
 * others translate optional services and foreign errors into the few outcomes the lifecycle
 * handles. A run can have its saved profile checked against the installed agent here, get an
 * environment, refresh the user's participation and hand its finished brief to adaptive
 * preparation. The coroutines use the model before they suspend and afterwards touch just their
 * own locals and parameters.
 */
#include "AppModel/ModelAgentPrepHost.h"

#include "AdaptiveStorage/AdaptivePreparation.h"

#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AppModel.h"
#include "AppModel/AgentFeatures.h"
#include "AppModel/AdaptiveFeatures.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/BriefEntries.h"
#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PreparationLifecycle.h"
#include "AssistantRuntimes/AgentRunning.h"
#include "AssistantRuntimes/ContextProfileStore.h"
#include "AssistantRuntimes/NativeProfileAudit.h"
#include "AssistantRuntimes/RuntimeDiscovery.h"
#include "Briefs/AgentPrepStorage.h"
#include "Briefs/BriefFeature.h"

#include <QProcessEnvironment>

namespace tarnwick {

void ModelAgentPrepHost::raiseAdaptiveGeneration() { m_model.adaptiveLifecycle().raiseGeneration(); }

const std::optional<PrepArtifactV2>& ModelAgentPrepHost::adaptiveArtifact() const
{
    return m_model.adaptiveLifecycle().adaptiveArtifact();
}

const Settings& ModelAgentPrepHost::settings() const { return m_model.settings(); }

const std::vector<Event>& ModelAgentPrepHost::eligibleEvents() { return m_model.eligibleEvents(); }

QString ModelAgentPrepHost::preparationBinding(const Event& event) const { return m_model.bindings().preparationBinding(event); }

const std::optional<Event>& ModelAgentPrepHost::prepEvent() const { return m_model.preparationState().prepEvent(); }

std::vector<ContextProfile> ModelAgentPrepHost::savedProfiles()
{
    const auto& services = m_model.agentServices();
    // Without a profile source the list is empty; calling an unset std::function would throw
    // instead.
    return services.profiles ? services.profiles() : std::vector<ContextProfile>();
}

bool ModelAgentPrepHost::saveProfiles(const std::vector<ContextProfile>& profiles)
{
    const auto& services = m_model.agentServices();
    // False covers both a missing saver and a save that failed. The left side must come first, as
    // it guards the call.
    return services.saveProfiles && services.saveProfiles(profiles);
}

Instant ModelAgentPrepHost::currentDate() const { return m_model.currentDate(); }

QTimeZone ModelAgentPrepHost::timeZone() const { return m_model.timeZone(); }

std::uint64_t ModelAgentPrepHost::calendarPreparationRevision() const
{
    // Converting a signed 64-bit value to unsigned keeps different values different, so comparing
    // two revisions for equality still works; -1, for example, becomes the largest unsigned value.
    return std::uint64_t(m_model.preparationLifecycle().calendarRevision());
}

// Puts the complete state in place before the window hook runs, so a panel that reads it on
// opening finds the new meeting. The old pin goes first, so that it cannot remain beside another
// event.
void ModelAgentPrepHost::showPrepPanel(const Event& event, bool fresh, bool clearAdaptive)
{
    auto& panel = m_model.preparationState();
    panel.setPinnedPrepIdentity(std::nullopt);
    panel.setPrepEvent(event);
    // When false, the preparation and message already shown stay as they are.
    if (fresh) {
        panel.setPrep(std::nullopt);
        panel.setPrepMessage({});
    }
    // Independent of the flag above: fresh true with clearAdaptive false empties the preparation
    // but keeps the adaptive artifact.
    if (clearAdaptive)
        m_model.adaptiveLifecycle().setAdaptiveArtifact(std::nullopt);
    panel.setPresentationDocked(false);
    // The hook is optional. Without it the state above has still changed, but no window is asked
    // to open.
    if (m_model.windowHooks().openPrepPanel)
        m_model.windowHooks().openPrepPanel();
}

QCoro::Task<Result<Participation, AgentPrepFailure>> ModelAgentPrepHost::refreshMeetingContextSnapshot(Event event)
{
    // Only the brief feature of the program reads saved context; one a test
    // put in its place records none, so the role is unknown.
    auto* feature = dynamic_cast<BriefFeature*>(&m_model.briefFeature());
    if (!feature)
        co_return Participation::unknown;
    // The named task lives in this coroutine's frame, so it stays alive across the suspension.
    auto reading = feature->currentParticipation(std::move(event));
    auto read = co_await std::move(reading);
    // The reading's own error is dropped: whatever went wrong, the lifecycle is told that its
    // context is stale.
    if (!read)
        co_return Failure{AgentPrepFailure::stale};
    co_return *read;
}

Result<AgentEnvironmentMap, AgentPrepFailure> ModelAgentPrepHost::agentEnvironment(const ContextProfile& profile)
{
    AgentEnvironmentMap base;
    // Read anew on each call, so a variable changed in this process since the last run is picked
    // up. The whole set is just the base; AgentEnvironment derives the result from it and the
    // profile.
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    for (const QString& name : process.keys())
        base.insert(name, process.value(name));
    return AgentEnvironment::environment(profile, base);
}

QCoro::Task<Result<void, AgentPrepFailure>> ModelAgentPrepHost::adoptResearchedBrief(ValidatedBrief brief, CompiledPrepPlan plan,
    Event event)
{
    auto adopting = m_model.adaptiveFeatures().preparation().adoptResearchedBrief(std::move(brief), std::move(plan), std::move(event));
    const auto adopted = co_await std::move(adopting);
    if (adopted)
        co_return Success{};
    // A meeting that moved on is stale; a history that cannot keep it is the cache's failure.
    co_return Failure{isContextChange(adopted.error()) ? AgentPrepFailure::stale : AgentPrepFailure::cacheUnavailable};
}

// Compares the reviewed profile with what is there now, in three stages: files, the agent's own
// report, then its settings. The first mismatch ends the check, so the agent is not probed when
// its program or work folder no longer resolves.
QCoro::Task<Result<void, AgentPrepFailure>> ModelAgentPrepHost::checkRuntime(ContextProfile profile, AgentEnvironmentMap environment)
{
    // The program and the work folder as they were when the profile was reviewed.
    for (const auto& [bookmark, path] : {std::pair{profile.executableBookmark, profile.executable},
                                         std::pair{profile.workBookmark, profile.workDirectory}}) {
        if (auto resolved = ContextProfileStore::resolve(bookmark, path); !resolved) {
            // The error can hold several types. An AgentPrepFailure is passed on as it is; any
            // other kind is reported as a changed binding.
            const auto* failure = std::get_if<AgentPrepFailure>(&resolved.error());
            co_return Failure{failure ? *failure : AgentPrepFailure::bindingChanged};
        }
    }
    // The agent's own report: its options, version and sign-in.
    const auto runner = m_model.agentServices().runner();
    if (!runner)
        co_return Failure{AgentPrepFailure::startup};
    auto probing = RuntimeDiscovery::probe(profile, *runner, environment);
    auto probe = co_await std::move(probing);
    if (!probe)
        co_return Failure{probe.error()};
    // All three must hold. A profile reviewed at version 1.4 fails when the probe reports 1.5,
    // even with the same sign-in, and has to be reviewed again.
    if (!probe->requiredFlagsPresent || probe->version != profile.runtimeVersion || probe->authMode != profile.authMode)
        co_return Failure{AgentPrepFailure::bindingChanged};
    // Its settings, read in the home the agent will run with.
    const auto audited = NativeProfileAudit::audit(profile, environment);
    // An audit that fails counts the same as a different fingerprint, so unreadable settings
    // cannot pass as unchanged. The first test also guards the dereference.
    if (!audited || *audited != profile.fingerprint)
        co_return Failure{AgentPrepFailure::bindingChanged};
    co_return Success{};
}

MeetingPrepCoordinator& ModelAgentPrepHost::coordinator() { return m_model.agentFeatures().storage().coordinator(); }

bool ModelAgentPrepHost::meetingBriefsEnabled() { return m_model.briefEntries().meetingBriefsEnabled(); }

void ModelAgentPrepHost::updateSettings(Settings settings) { m_model.setSettings(std::move(settings)); }

void ModelAgentPrepHost::prepare(const Event& event, bool refresh, bool background)
{
    m_model.briefEntries().prepare(event, refresh, background, false);
}

void ModelAgentPrepHost::setPrepMessage(QString message) { m_model.preparationState().setPrepMessage(std::move(message)); }

void ModelAgentPrepHost::openMeetingPrepSettings()
{
    // Does nothing when no opener has been set.
    if (const auto& open = m_model.briefEntries().openMeetingPrepSettings)
        open();
}

} // namespace tarnwick
