/*
 * Gives the adaptive preparation run its access to the model: most methods pass a read or a write
 * on to the lifecycle, state or feature that owns the value. `holdAdaptiveRun` places a run in the
 * agent lifecycle's one task slot and remembers it in `m_adaptiveTask`; `prepareWithAgent` and
 * `releaseAdaptiveTask` use that handle to tell the run from the assistant's, which shares the
 * slot. Errors of the brief and on-device features are turned into the run's own errors or into an
 * absent result. Questions go to the window layer's alerts and count as declined when there are
 * none.
 */
#include "AppModel/ModelAdaptivePrepHost.h"

#include "AdaptiveStorage/AdaptiveSync.h"

#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AppModel.h"
#include "AppModel/ModelMessages.h"
#include "AppModel/AgentFeatures.h"
#include "AppModel/AdaptiveFeatures.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/PreparationLifecycle.h"
#include "AdaptivePrep/ClassificationInput.h"
#include "Briefs/AgentFeatureState.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/AgentPrepStorage.h"
#include "Support/AppStorageNamespace.h"
#include "Briefs/BriefFeature.h"
#include "OnDevice/OnDevicePrepIntelligence.h"
#include "Support/Overloaded.h"

namespace tarnwick {

// The references returned by this class point at values the model can replace, so a coroutine must
// copy what it needs beyond a `co_await`.
const Settings& ModelAdaptivePrepHost::settings() const { return m_model.settings(); }
const std::vector<Event>& ModelAdaptivePrepHost::eligibleEvents() { return m_model.eligibleEvents(); }
std::optional<QString> ModelAdaptivePrepHost::calendarBinding(const Event& event) const { return m_model.bindings().calendarBinding(event); }
QString ModelAdaptivePrepHost::preparationBinding(const Event& event) const { return m_model.bindings().preparationBinding(event); }
std::int64_t ModelAdaptivePrepHost::calendarPreparationRevision() const
{
    return m_model.preparationLifecycle().calendarRevision();
}
bool ModelAdaptivePrepHost::isStopped() const { return m_model.isStopped(); }
Instant ModelAdaptivePrepHost::now() const { return m_model.clock().now(); }
QTimeZone ModelAdaptivePrepHost::timeZone() const { return m_model.timeZone(); }

QCoro::Task<AdaptivePrepResult<Participation>> ModelAdaptivePrepHost::participation(Event event, std::stop_token stop)
{
    // Only the brief feature of the program reads saved context; one a test
    // put in its place records none, so the role is unknown.
    auto* feature = dynamic_cast<BriefFeature*>(&m_model.briefFeature());
    if (!feature)
        co_return Participation::unknown;
    auto reading = feature->currentParticipation(std::move(event), stop);
    auto read = co_await std::move(reading);
    if (read)
        co_return *read;
    // Cancellation can arrive as its own type or as a `BriefError`, and both become
    // `AdaptiveCancelled`. A changed context also keeps its meaning; whatever is left falls to the
    // generic overload or the last return and becomes a storage error.
    co_return adaptiveFailure(std::visit(Overloaded{
        [](const BriefContextCancelled&) -> AdaptivePrepError { return AdaptiveCancelled{}; },
        [](const BriefError& error) -> AdaptivePrepError {
            if (error == BriefError::contextChanged)
                return AdaptiveContextChanged{};
            if (error == BriefError::cancelled)
                return AdaptiveCancelled{};
            return AdaptiveError::storage;
        },
        [](const auto&) -> AdaptivePrepError { return AdaptiveError::storage; },
    }, read.error()));
}

std::shared_ptr<LegacyPrepSource> ModelAdaptivePrepHost::legacyPrepSource()
{
    return m_model.agentFeatures().storage().legacyPrepSource();
}

QString ModelAdaptivePrepHost::legacyBackupFolder() const
{
    return AppStorageNamespace::applicationSupportPath(QStringLiteral("AdaptivePrep/V1-private-backup"));
}

// Workspace, history and artifact live in the adaptive lifecycle. The getters and setters here
// keep no second copy that could fall out of step with it.
const std::optional<AdaptiveWorkspace>& ModelAdaptivePrepHost::adaptiveWorkspace() const
{
    return m_model.adaptiveLifecycle().adaptiveWorkspace();
}
void ModelAdaptivePrepHost::setAdaptiveWorkspace(std::optional<AdaptiveWorkspace> workspace)
{
    m_model.adaptiveLifecycle().setAdaptiveWorkspace(std::move(workspace));
}
void ModelAdaptivePrepHost::setAdaptiveHistory(std::vector<HistoryRecord> history)
{
    m_model.adaptiveLifecycle().setAdaptiveHistory(std::move(history));
}
const std::vector<HistoryRecord>& ModelAdaptivePrepHost::adaptiveHistory() const
{
    return m_model.adaptiveLifecycle().adaptiveHistory();
}
const std::optional<Event>& ModelAdaptivePrepHost::prepEvent() const { return m_model.preparationState().prepEvent(); }
const std::optional<PrepArtifactV2>& ModelAdaptivePrepHost::adaptiveArtifact() const
{
    return m_model.adaptiveLifecycle().adaptiveArtifact();
}
void ModelAdaptivePrepHost::setAdaptiveArtifact(std::optional<PrepArtifactV2> artifact)
{
    m_model.adaptiveLifecycle().setAdaptiveArtifact(std::move(artifact));
}

std::int64_t ModelAdaptivePrepHost::adaptiveGeneration() const { return m_model.adaptiveLifecycle().generation(); }

std::optional<ContextProfile> ModelAdaptivePrepHost::selectedContextProfile()
{
    // Comes first because the selection is read from what the lifecycle holds; this loading is
    // also why the method is not const.
    m_model.agentLifecycle().loadProfilesIfNeeded();
    return m_model.agentLifecycle().selectedProfile();
}

bool ModelAdaptivePrepHost::localAgentsAllowed() const { return m_model.localAgentsAllowed(); }

const std::optional<QString>& ModelAdaptivePrepHost::agentConsentFingerprint() const
{
    return m_model.agentLifecycle().consentFingerprint();
}

QCoro::Task<std::optional<PurposeSuggestion>> ModelAdaptivePrepHost::suggestPurpose(Event event, std::stop_token stop)
{
    // The classifier receives the input built from the event, not the event itself.
    auto classifying = m_model.adaptiveFeatures().intelligence().classify(ClassificationInput::make(event), stop);
    auto suggestion = co_await std::move(classifying);
    // The error is dropped here: to the caller a failed classification looks the same as having no
    // suggestion.
    if (!suggestion)
        co_return std::nullopt;
    co_return std::move(*suggestion);
}

QCoro::Task<std::optional<PrepArtifactV2>> ModelAdaptivePrepHost::refineQuestions(PrepArtifactV2 checklist, std::stop_token stop)
{
    auto refining = m_model.adaptiveFeatures().intelligence().refineQuestions(std::move(checklist), stop);
    auto refined = co_await std::move(refining);
    // None means the refinement failed. The checklist was moved into the call and is not handed
    // back, so a caller that wants to fall back on it must keep its own copy.
    if (!refined)
        co_return std::nullopt;
    co_return std::move(*refined);
}

void ModelAdaptivePrepHost::setAdaptiveLocalDraft(std::optional<PrepArtifactV2> draft)
{
    m_model.adaptiveLifecycle().setAdaptiveLocalDraft(std::move(draft));
}
void ModelAdaptivePrepHost::setAdaptiveMessage(QString message) { m_model.adaptiveLifecycle().setMessage(std::move(message)); }
void ModelAdaptivePrepHost::setPrepTemplateID(QString recipeID) { m_model.preparationState().setPrepTemplateID(std::move(recipeID)); }

void ModelAdaptivePrepHost::clearParticipationStale(const QString& eventID)
{
    AgentFeatureState& agent = m_model.assistantState();
    QSet<QString> stale = agent.agentParticipationStale();
    // Works on a copy and writes it back only if the id was in it, so the setter is not called
    // when nothing changed.
    if (stale.remove(eventID))
        agent.setAgentParticipationStale(std::move(stale));
}

void ModelAdaptivePrepHost::setAgentBrief(std::optional<ValidatedBrief> brief)
{
    m_model.assistantState().setAgentBrief(std::move(brief));
}
void ModelAdaptivePrepHost::setAgentStage(QString stage) { m_model.assistantState().setAgentStage(std::move(stage)); }

QCoro::Task<bool> ModelAdaptivePrepHost::prepareWithAgent(Event event, bool refresh, bool background, CompiledPrepPlan plan)
{
    // Taken before the await, since this host may be destroyed while the assistant runs. After
    // resuming, members are reached only through the locked pointer.
    const std::weak_ptr<ModelAdaptivePrepHost> self = weak_from_this();
    AgentLifecycle& agent = m_model.agentLifecycle();
    agent.prepareWithAgent(event, refresh, background, std::move(plan));
    // The assistant's own run, once it holds the slot; the slot may still
    // hold this run while the user is asked for consent.
    const std::optional<FeatureTask> started = agent.runTask();
    // The calling run may itself still be in the slot, and awaiting it would make it wait for its
    // own end. In that case the result is read at once, without waiting.
    if (started && !(m_adaptiveTask && *started == *m_adaptiveTask))
        co_await *started;
    const auto host = self.lock();
    // True means the assistant left a failure. A host that is gone gives false, as does a run that
    // recorded none.
    co_return host && host->m_model.assistantState().agentFailure().has_value();
}

void ModelAdaptivePrepHost::releaseAdaptiveTask()
{
    // Names its own task instead of clearing the slot, because the assistant's run may have taken
    // the place by now.
    if (m_adaptiveTask)
        m_model.agentLifecycle().releaseTask(*m_adaptiveTask);
}

void ModelAdaptivePrepHost::cancelPreparationRun()
{
    // Cancels whichever run holds the slot, the adaptive one or the assistant's, and leaves the
    // slot itself as it is.
    if (const auto& running = m_model.agentLifecycle().runTask())
        running->cancel();
}

void ModelAdaptivePrepHost::raiseAdaptiveGeneration() { m_model.adaptiveLifecycle().raiseGeneration(); }

void ModelAdaptivePrepHost::showPreparing(const Event& event)
{
    // Everything belonging to the previous preparation is reset before the panel opens, so the
    // panel does not come up with another event's content.
    m_model.preparationState().setPinnedPrepIdentity(std::nullopt);
    m_model.preparationState().setPrepEvent(event);
    m_model.preparationState().setPresentationDocked(false);
    m_model.preparationState().setPrep(std::nullopt);
    m_model.preparationState().setPrepMessage({});
    AgentFeatureState& agent = m_model.assistantState();
    // `prepareWithAgent` reads this same field as its result, so a failure left by an earlier run
    // must not remain.
    agent.setAgentFailure(std::nullopt);
    const auto& briefs = agent.agentBriefs();
    const auto kept = briefs.find(event.id);
    // A brief already held for this event is shown while the new one is prepared. If briefs exist
    // only for events A and B, opening C sets none, rather than leaving the last one shown.
    agent.setAgentBrief(kept == briefs.end() ? std::nullopt : std::optional(kept->second));
    AdaptiveLifecycle& adaptive = m_model.adaptiveLifecycle();
    adaptive.setAdaptiveArtifact(std::nullopt);
    adaptive.setAdaptiveLocalDraft(std::nullopt);
    // Without the hook the state is still prepared, but no panel is opened.
    if (m_model.windowHooks().openPrepPanel)
        m_model.windowHooks().openPrepPanel();
}

void ModelAdaptivePrepHost::holdAdaptiveRun(std::function<QCoro::Task<>(std::stop_token)> run)
{
    // In the slot before the body runs: a run that reaches its end, or hands
    // the slot to the assistant, before it first waits finds itself there.
    const FeatureTask task = FeatureTask::make(std::move(run));
    // Kept beside the slot's own handle so that `prepareWithAgent` can compare the two. It must be
    // set before `begin`, since the body may get that far before it first waits.
    m_adaptiveTask = task;
    m_model.agentLifecycle().holdTask(task);
    task.begin();
}

ManualPersistenceBarrier& ModelAdaptivePrepHost::manualPersistence() { return m_model.manualPersistence(); }
// Writes the model's action message, whereas `setAdaptiveMessage` writes the one of the adaptive
// lifecycle.
void ModelAdaptivePrepHost::setActionMessage(QString message) { m_model.messages().setAction(std::move(message)); }

void ModelAdaptivePrepHost::raiseEditorRevision()
{
    AdaptiveLifecycle& adaptive = m_model.adaptiveLifecycle();
    // Counts up so that each call gives a value different from the one before: 4 becomes 5, even
    // if nothing else about the editor changed.
    adaptive.setEditorRevision(adaptive.editorRevision() + 1);
}

void ModelAdaptivePrepHost::setAdaptiveEditor(bool shown) { m_model.adaptiveLifecycle().setEditor(shown); }

std::vector<QString> ModelAdaptivePrepHost::calendarBindings() const
{
    std::vector<QString> bindings;
    for (const CalendarInfo& calendar : m_model.calendarState().calendars()) {
        // Calendars without a binding are left out, so positions need not match the calendar list:
        // three calendars of which one has no binding give two entries, in the same order.
        if (auto binding = m_model.bindings().calendarBinding(calendar))
            bindings.push_back(std::move(*binding));
    }
    return bindings;
}

void ModelAdaptivePrepHost::ask(QString message, QString informativeText, QString confirm, QString cancel,
    std::function<void(bool)> answered)
{
    // The window layer's questions; without them nothing is agreed to.
    AgentPrepAlerts* alerts = m_model.agentLifecycle().alerts();
    if (!alerts) {
        // Runs before `ask` returns, so callers must have their state ready for the answer before
        // they ask.
        answered(false);
        return;
    }
    alerts->ask({.message = std::move(message), .informativeText = std::move(informativeText), .confirmTitle = std::move(confirm),
                    .cancelTitle = std::move(cancel)},
        std::move(answered));
}

void ModelAdaptivePrepHost::askForText(QString message, QString informativeText, QString placeholder, QString confirm,
    QString cancel, std::function<void(std::optional<QString>)> answered)
{
    AgentPrepAlerts* alerts = m_model.agentLifecycle().alerts();
    if (!alerts) {
        // None says that no text was given, which is different from an empty text. It too arrives
        // before the call returns.
        answered(std::nullopt);
        return;
    }
    alerts->askForText({.message = std::move(message), .informativeText = std::move(informativeText),
                           .confirmTitle = std::move(confirm), .cancelTitle = std::move(cancel)},
        std::move(placeholder), std::move(answered));
}

void ModelAdaptivePrepHost::askForSyncSetup(SyncSetupPrompt prompt, SyncSetupCheck check,
    std::function<void(std::optional<QString> partition)> answered)
{
    AgentPrepAlerts* alerts = m_model.agentLifecycle().alerts();
    if (!alerts) {
        answered(std::nullopt);
        return;
    }
    // `check` is only passed on to the alerts and not run here. Without alerts it is dropped
    // unused, and the answer is no partition.
    alerts->askForSyncSetup({.message = std::move(prompt.message), .informativeText = std::move(prompt.informativeText),
                                .confirmTitle = std::move(prompt.confirm), .cancelTitle = std::move(prompt.cancel)},
        {std::move(prompt.placeholder), prompt.workspaceID}, prompt.form, std::move(check), std::move(answered));
}

void ModelAdaptivePrepHost::setAdaptiveSyncStatus(QString status)
{
    m_model.adaptiveLifecycle().setSyncStatus(std::move(status));
}

void ModelAdaptivePrepHost::sendPendingSyncChanges()
{
    // Sends nothing itself: it tells the sync feature that the workspace was saved and leaves the
    // sending to it.
    m_model.adaptiveFeatures().sync().workspaceSaved();
}

} // namespace tarnwick
