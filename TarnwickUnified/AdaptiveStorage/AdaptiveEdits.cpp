#include "AdaptiveStorage/AdaptiveEdits.h"

#include "AdaptiveStorage/AdaptiveEdits_p.h"

#include "AdaptivePrep/HistoryRecord.h"
#include "AdaptivePrep/LocalHistoryItem.h"
#include "AdaptivePrep/PrepSyncProjection.h"
#include "PreparationContract/PromptCompiler.h"
#include "Support/Enum.h"
#include "Support/JsonUuid.h"

#include <algorithm>
#include <memory>

namespace tarnwick {

namespace AdaptiveEditing {
namespace {

// The envelopes of the recipe and rule revisions the policy sends that the
// published copy does not hold yet (all of them while it does not sync).
Result<std::vector<SyncEnvelope>, ProjectionError> envelopes(const AdaptiveWorkspace& saved,
    const std::optional<AdaptiveWorkspace>& published, Instant now)
{
    std::vector<SyncEnvelope> selected;
    if (!saved.syncPolicy || !saved.syncPolicy->enabled)
        return selected;
    const bool publishedSyncs = published && published->syncEnabled;
    const auto project = [&](const auto& items, const auto& publishedItems, auto projection) -> std::optional<ProjectionError> {
        for (const auto& item : items) {
            const bool known = publishedSyncs
                && std::any_of(publishedItems.begin(), publishedItems.end(),
                    [&](const auto& held) { return held.revisionID == item.revisionID; });
            if (known)
                continue;
            auto envelope = projection(item, saved.id, *saved.syncPolicy, now);
            if (!envelope)
                return envelope.error();
            if (*envelope)
                selected.push_back(std::move(**envelope));
        }
        return std::nullopt;
    };
    static const std::vector<MeetingRecipe> noRecipes;
    static const std::vector<MeetingRule> noRules;
    if (auto error = project(saved.recipes, published ? published->recipes : noRecipes, &PrepSyncProjection::recipe))
        return Failure{*error};
    if (auto error = project(saved.rules, published ? published->rules : noRules, &PrepSyncProjection::rule))
        return Failure{*error};
    return selected;
}

QCoro::Task<PersistenceOutcome> writeWorkspace(EditContext edit, AdaptiveWorkspace workspace)
{
    // 1. A model that went takes no result.
    auto host = edit.host.lock();
    if (!host) {
        complete(edit.completion, false);
        co_return Success{};
    }
    // 2. The envelopes to send, then the workspace with them in one transaction.
    auto selected = envelopes(workspace, host->adaptiveWorkspace(), host->now());
    host.reset();
    if (!selected)
        co_return edit.fail(AdaptiveEdits::workspaceFailedMessage, QStringLiteral("The sync envelopes could not be made."));
    if (!edit.store)
        co_return edit.fail(AdaptiveEdits::workspaceFailedMessage, storeClosed);
    auto saving = edit.store->save(workspace, std::nullopt, {}, std::move(*selected));
    if (auto saved = co_await std::move(saving); !saved)
        co_return edit.fail(AdaptiveEdits::workspaceFailedMessage, HistoryStoreWorkspaces::describe(saved.error()));
    // The envelopes go out whether or not the result is still shown.
    if (const auto model = edit.host.lock())
        model->sendPendingSyncChanges();
    // 3. Published only on the calendar state the edit began with.
    host = edit.current();
    if (!host) {
        complete(edit.completion, false);
        co_return Success{};
    }
    host->setAdaptiveWorkspace(workspace);
    host->raiseEditorRevision();
    host->setAdaptiveMessage(AdaptiveEdits::workspaceSavedMessage);
    complete(edit.completion, true);
    co_return Success{};
}

QCoro::Task<PersistenceOutcome> writeNote(EditContext edit, QUuid workspaceID, LocalHistoryItem item, int retentionDays)
{
    if (edit.host.expired()) {
        complete(edit.completion, false);
        co_return Success{};
    }
    // 1. Its record.
    auto record = HistoryRecord::make(item.id, workspaceID, item.kind, item, item.expiresAt, item.createdAt, {}, item.revisionID);
    if (!record)
        co_return edit.fail(AdaptiveEdits::noteFailedMessage, QStringLiteral("The note is too large to keep."));
    // 2. Written beside the workspace as it is stored now.
    auto storing = storeRecord(edit.store, workspaceID, std::move(*record));
    if (auto stored = co_await std::move(storing); !stored)
        co_return edit.fail(AdaptiveEdits::noteFailedMessage, stored.error());
    // 3. The history again; the note is kept even when it cannot be read
    // back now, and the next load shows it.
    std::optional<std::vector<HistoryRecord>> history;
    if (auto host = edit.host.lock(); host && edit.store) {
        auto listing = edit.store->records(workspaceID, host->now());
        host.reset();
        if (auto listed = co_await std::move(listing))
            history = std::move(*listed);
    }
    // 4. Published on the calendar state and workspace the edit began with.
    const auto host = edit.showing(workspaceID);
    if (!host) {
        complete(edit.completion, false);
        co_return Success{};
    }
    if (history)
        host->setAdaptiveHistory(std::move(*history));
    host->setAdaptiveMessage(QStringLiteral("Saved locally · ")
        + (item.pinned ? QStringLiteral("pinned until deleted") : QStringLiteral("expires in %1 days").arg(retentionDays)));
    complete(edit.completion, true);
    co_return Success{};
}

} // namespace

void submitWorkspace(std::weak_ptr<AdaptivePrepHost> weakHost, QPointer<PrepHistoryStore> store, AdaptiveWorkspace workspace,
    AdaptiveEdits::Completion completion)
{
    const auto host = weakHost.lock();
    // 1. Only the published workspace, as edited.
    if (!host || !host->adaptiveWorkspace() || host->adaptiveWorkspace()->id != workspace.id) {
        complete(completion, false);
        return;
    }
    // 2-4. Behind the barrier, or refused with nothing written.
    const EditContext edit{std::move(weakHost), std::move(store), host->calendarPreparationRevision(), completion};
    submit(*host, QStringLiteral("adaptive.workspace.") + uuidText(workspace.id), completion,
        [edit, workspace] { return writeWorkspace(edit, workspace); });
}

} // namespace AdaptiveEditing

AdaptiveEdits::AdaptiveEdits(std::weak_ptr<AdaptivePrepHost> host, QPointer<PrepHistoryStore> store)
    : m_host(std::move(host)), m_store(std::move(store))
{
}

void AdaptiveEdits::saveWorkspace(AdaptiveWorkspace workspace, Completion completion)
{
    m_thread.check();
    AdaptiveEditing::submitWorkspace(m_host, m_store, std::move(workspace), std::move(completion));
}

void AdaptiveEdits::saveNote(QString text, bool followUp, bool series, bool pin, bool share, Completion completion)
{
    m_thread.check();
    const auto host = m_host.lock();
    // 1. A published workspace, the panel's meeting and some text.
    const QString trimmed = text.trimmed();
    if (!host || !host->adaptiveWorkspace() || !host->prepEvent() || trimmed.isEmpty()) {
        AdaptiveEditing::complete(completion, false);
        return;
    }
    const AdaptiveWorkspace workspace = *host->adaptiveWorkspace();
    const Event event = *host->prepEvent();
    // 2. This occurrence only, unless the whole series.
    AdaptiveScope scope = AdaptiveScope::make(workspace.id, workspace.calendarBinding, event);
    if (!series)
        scope.seriesID.reset();
    // 4-6. The note, behind the barrier under the workspace and meeting.
    const auto submitNote = [host = m_host, store = m_store, workspace, event, scope, trimmed, followUp, pin,
                            completion](QStringList eligible) {
        const auto model = host.lock();
        if (!model) {
            AdaptiveEditing::complete(completion, false);
            return;
        }
        const AdaptiveEditing::EditContext edit{host, store, model->calendarPreparationRevision(), completion};
        const LocalHistoryItem item = LocalHistoryItem::make(scope, followUp ? HistoryKind::followup : HistoryKind::outcome,
            trimmed, model->now(), workspace.retentionDays, pin, std::move(eligible), {});
        AdaptiveEditing::submit(*model, QStringLiteral("adaptive.note.") + uuidText(workspace.id) + QLatin1Char(':') + event.id,
            completion,
            [edit, id = workspace.id, item, retention = workspace.retentionDays] { return AdaptiveEditing::writeNote(edit, id, item, retention); });
    };
    // 3. Shared only with the chosen profile, and only when the user agrees.
    const std::optional<ContextProfile> profile = share ? host->selectedContextProfile() : std::nullopt;
    if (!profile) {
        submitNote({});
        return;
    }
    host->ask(QStringLiteral("Share this note with ") + enumTitle(profile->provider) + QStringLiteral("?"),
        QStringLiteral("The note can leave this computer through this approved profile/account on future preparation. "
                       "Sharing is not granted to other profiles."),
        QStringLiteral("Share"), QStringLiteral("Keep local"),
        [submitNote, binding = PromptCompiler::profileBinding(*profile), completion](bool shared) {
            if (!shared) {
                AdaptiveEditing::complete(completion, false);
                return;
            }
            submitNote({binding});
        });
}

} // namespace tarnwick
