#include "AdaptiveStorage/AdaptiveEdits.h"

#include "AdaptiveStorage/AdaptiveEdits_p.h"
#include "AdaptiveStorage/AdaptivePreparation.h"

#include "AdaptivePrep/AdaptiveScope.h"
#include "AdaptivePrep/FeedbackEvaluator.h"

#include <algorithm>
#include <vector>

namespace tarnwick {

namespace AdaptiveEditing {
namespace {

// The workspace of the event, of the first meeting that may be prepared, or
// of the calendars' one binding, shown in the editor. Holds the model weakly
// and nothing of the edits, which may go meanwhile.
QCoro::Task<> showEditor(std::weak_ptr<AdaptivePrepHost> weakHost, QPointer<PrepHistoryStore> store)
{
    auto host = weakHost.lock();
    if (!host)
        co_return;
    std::optional<Event> event = host->prepEvent();
    if (!event && !host->eligibleEvents().empty())
        event = host->eligibleEvents().front();
    // 1. A meeting's workspace, loaded as preparing it would.
    if (event) {
        host.reset();
        auto loading = AdaptivePreparation::load(weakHost, store, *event, {});
        auto loaded = co_await std::move(loading);
        host = weakHost.lock();
        if (!host)
            co_return;
        if (loaded)
            host->setAdaptiveEditor(true);
        else
            host->setAdaptiveMessage(AdaptiveEdits::editorUnavailableMessage);
        co_return;
    }
    // 2. Else the workspace of the one binding every calendar shares.
    const std::int64_t revision = host->calendarPreparationRevision();
    std::vector<QString> bindings;
    for (const QString& binding : host->calendarBindings()) {
        QString canonical = binding.normalized(QString::NormalizationForm_C);
        if (std::find(bindings.begin(), bindings.end(), canonical) == bindings.end())
            bindings.push_back(std::move(canonical));
    }
    if (bindings.size() != 1 || !store) {
        host->setAdaptiveMessage(AdaptiveEdits::editorUnavailableMessage);
        co_return;
    }
    host.reset();
    auto finding = store->workspace(bindings.front());
    auto found = co_await std::move(finding);
    host = weakHost.lock();
    if (!host)
        co_return;
    if (!found || host->calendarPreparationRevision() != revision || host->isStopped()) {
        host->setAdaptiveMessage(AdaptiveEdits::editorUnavailableMessage);
        co_return;
    }
    host->setAdaptiveWorkspace(std::move(*found));
    host->setAdaptiveEditor(true);
}

} // namespace
} // namespace AdaptiveEditing

void AdaptiveEdits::recordFeedback(FeedbackSignal signal)
{
    m_thread.check();
    const auto host = m_host.lock();
    if (!host || !host->adaptiveWorkspace() || !host->adaptiveArtifact())
        return;
    const PrepArtifactV2& artifact = *host->adaptiveArtifact();
    AdaptiveWorkspace changed = *host->adaptiveWorkspace();
    changed.recordFeedback(
        PrepFeedback::make(artifact.plan.scope.instructionScope(), artifact.id, artifact.plan.id, signal, host->now(), {}));
    AdaptiveEditing::submitWorkspace(m_host, m_store, std::move(changed), {});
}

void AdaptiveEdits::assignRecipe(QString recipeID, bool series)
{
    m_thread.check();
    const auto host = m_host.lock();
    if (!host || !host->adaptiveWorkspace() || !host->prepEvent())
        return;
    AdaptiveWorkspace changed = *host->adaptiveWorkspace();
    AdaptiveScope scope = AdaptiveScope::make(changed.id, changed.calendarBinding, *host->prepEvent());
    if (series && !scope.seriesID)
        return;
    if (!series)
        scope.seriesID.reset();
    // One assignment per scope, the newest last.
    const QString key = scope.instructionScope();
    std::erase_if(changed.assignments, [&](const RecipeAssignment& held) { return held.scopeID == key; });
    changed.assignments.push_back(RecipeAssignment{.scopeID = key, .recipeID = std::move(recipeID)});
    AdaptiveEditing::submitWorkspace(m_host, m_store, std::move(changed), {});
}

void AdaptiveEdits::resolveProposal(ImprovementProposal proposal, bool apply)
{
    m_thread.check();
    const auto host = m_host.lock();
    if (!host || !host->adaptiveWorkspace())
        return;
    AdaptiveWorkspace changed = *host->adaptiveWorkspace();
    const auto held = std::find_if(changed.proposals.begin(), changed.proposals.end(),
        [&](const ImprovementProposal& pending) { return pending.id == proposal.id; });
    const auto preferences = changed.preferences.find(proposal.scopeID);
    if (held == changed.proposals.end() || preferences == changed.preferences.end())
        return;
    if (apply) {
        auto activated = FeedbackEvaluator::activate(proposal, preferences->second, changed.feedback, false, host->now());
        if (!activated) {
            host->setAdaptiveMessage(proposalOutdatedMessage);
            return;
        }
        changed.preferenceHistory.push_back(preferences->second);
        preferences->second = std::move(*activated);
        held->state = QStringLiteral("applied");
    } else {
        // The same revision, no longer proposed from this feedback.
        preferences->second.consumedFeedback.insert(proposal.feedbackIDs.begin(), proposal.feedbackIDs.end());
        held->state = QStringLiteral("dismissed");
    }
    AdaptiveEditing::submitWorkspace(m_host, m_store, std::move(changed), {});
}

void AdaptiveEdits::undoLastPreferenceChange()
{
    m_thread.check();
    const auto host = m_host.lock();
    if (!host || !host->adaptiveWorkspace() || !host->adaptiveArtifact())
        return;
    AdaptiveWorkspace changed = *host->adaptiveWorkspace();
    const QString key = host->adaptiveArtifact()->plan.scope.instructionScope();
    const auto previous = std::find_if(changed.preferenceHistory.rbegin(), changed.preferenceHistory.rend(),
        [&](const PrepPreferences& entry) { return entry.scopeID == key; });
    const auto current = changed.preferences.find(key);
    if (previous == changed.preferenceHistory.rend() || current == changed.preferences.end())
        return;
    // A new revision of the earlier values, learning off so it holds; the
    // values it replaces stay in the history, so undo again brings them back.
    PrepPreferences restored = *previous;
    restored.parentRevisionID = current->second.revisionID;
    restored.revisionID = QUuid::createUuid();
    restored.acceptedAt = host->now();
    restored.learningMode = PrepLearning::off;
    changed.preferenceHistory.push_back(std::move(current->second));
    current->second = std::move(restored);
    AdaptiveEditing::submitWorkspace(m_host, m_store, std::move(changed), {});
}

void AdaptiveEdits::openEditor()
{
    m_thread.check();
    static_cast<void>(AdaptiveEditing::showEditor(m_host, m_store));
}

} // namespace tarnwick
