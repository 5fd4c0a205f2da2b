#include "AdaptiveStorage/AdaptiveEdits.h"

#include "AdaptiveStorage/AdaptiveEdits_p.h"

#include "Support/JsonUuid.h"

#include <algorithm>

namespace tarnwick {

namespace AdaptiveEditing {
namespace {

constexpr double secondsPerDay = 86400;

QCoro::Task<PersistenceOutcome> eraseHistory(EditContext edit, QUuid workspaceID)
{
    auto host = edit.host.lock();
    if (!host)
        co_return Success{};
    const Instant now = host->now();
    host.reset();
    // 1. Every record of the workspace, however many, each leaving a
    // tombstone; not only the newest the panel lists.
    if (!edit.store)
        co_return edit.fail(AdaptiveEdits::deletionFailedMessage, storeClosed);
    auto deleting = edit.store->deleteAllRecords(workspaceID, now);
    if (auto deleted = co_await std::move(deleting); !deleted)
        co_return edit.fail(AdaptiveEdits::deletionFailedMessage, HistoryStoreWorkspaces::describe(deleted.error()));
    // 2. The workspace as stored now, without its feedback and proposals, so
    // an edit saved just before is kept.
    if (!edit.store)
        co_return edit.fail(AdaptiveEdits::deletionFailedMessage, storeClosed);
    auto reading = edit.store->workspace(workspaceID);
    auto stored = co_await std::move(reading);
    if (!stored)
        co_return edit.fail(AdaptiveEdits::deletionFailedMessage, HistoryStoreWorkspaces::describe(stored.error()));
    AdaptiveWorkspace cleared = *stored;
    cleared.feedback.clear();
    cleared.proposals.clear();
    if (!edit.store)
        co_return edit.fail(AdaptiveEdits::deletionFailedMessage, storeClosed);
    auto saving = edit.store->save(cleared, *stored, {});
    if (auto saved = co_await std::move(saving); !saved)
        co_return edit.fail(AdaptiveEdits::deletionFailedMessage, HistoryStoreWorkspaces::describe(saved.error()));
    // 3. Published on the calendar state and workspace the edit began with.
    if (const auto model = edit.showing(workspaceID)) {
        model->setAdaptiveHistory({});
        model->setAdaptiveArtifact(std::nullopt);
        model->setAdaptiveLocalDraft(std::nullopt);
        model->setAdaptiveWorkspace(std::move(cleared));
    }
    co_return Success{};
}

QCoro::Task<PersistenceOutcome> writeFollowUp(EditContext edit, LocalHistoryItem item)
{
    if (edit.host.expired())
        co_return Success{};
    // 1. Its record, made as a note's.
    auto record = HistoryRecord::make(item.id, item.workspaceID, item.kind, item, item.expiresAt, item.createdAt, {}, item.revisionID);
    if (!record)
        co_return edit.fail(AdaptiveEdits::followUpFailedMessage, QStringLiteral("The follow-up is too large to keep."));
    // 2. Written beside the workspace as it is stored now.
    auto storing = storeRecord(edit.store, item.workspaceID, std::move(*record));
    if (auto stored = co_await std::move(storing); !stored)
        co_return edit.fail(AdaptiveEdits::followUpFailedMessage, stored.error());
    // 3. The history read back.
    auto host = edit.host.lock();
    if (!host)
        co_return Success{};
    if (!edit.store)
        co_return edit.fail(AdaptiveEdits::followUpFailedMessage, storeClosed);
    auto listing = edit.store->records(item.workspaceID, host->now());
    host.reset();
    auto history = co_await std::move(listing);
    if (!history)
        co_return edit.fail(AdaptiveEdits::followUpFailedMessage, HistoryStoreWorkspaces::describe(history.error()));
    // 4. Published on the calendar state and workspace the edit began with.
    if (const auto model = edit.showing(item.workspaceID))
        model->setAdaptiveHistory(std::move(*history));
    co_return Success{};
}

// Deletes the unpinned records created before the new retention began, over
// every row of the workspace rather than the newest the panel lists.
QCoro::Task<PersistenceOutcome> pruneHistory(EditContext edit, QUuid workspaceID, int days)
{
    auto host = edit.host.lock();
    if (!host)
        co_return Success{};
    const Instant now = host->now();
    // The retention itself is saved by then; this edit has no state of its
    // own to keep current, so its failure is always said.
    const auto fail = [&](const QString& why) {
        if (const auto model = edit.host.lock())
            model->setAdaptiveMessage(AdaptiveEdits::pruningFailedMessage);
        return failed(why);
    };
    host.reset();
    if (!edit.store)
        co_return fail(storeClosed);
    auto pruning = edit.store->deleteExpiringRecordsCreatedBefore(workspaceID, now - days * secondsPerDay, now);
    if (auto pruned = co_await std::move(pruning); !pruned)
        co_return fail(HistoryStoreWorkspaces::describe(pruned.error()));
    co_return Success{};
}

// Saves the new retention on the published workspace and, when it is
// shorter than the one published, deletes what is now too old.
void applyRetention(const std::weak_ptr<AdaptivePrepHost>& weakHost, const QPointer<PrepHistoryStore>& store, QUuid workspaceID,
    int days)
{
    const auto host = weakHost.lock();
    // The user may have opened another meeting while the question was open.
    if (!host || !host->adaptiveWorkspace() || host->adaptiveWorkspace()->id != workspaceID)
        return;
    AdaptiveWorkspace changed = *host->adaptiveWorkspace();
    const int published = changed.retentionDays;
    changed.retentionDays = days;
    submitWorkspace(weakHost, store, std::move(changed), {});
    if (days >= published)
        return;
    const EditContext edit{weakHost, store, host->calendarPreparationRevision(), {}};
    submit(*host, QStringLiteral("adaptive.retention.") + uuidText(workspaceID), {},
        [edit, workspaceID, days] { return pruneHistory(edit, workspaceID, days); });
}

} // namespace
} // namespace AdaptiveEditing

void AdaptiveEdits::deleteHistory()
{
    m_thread.check();
    const auto host = m_host.lock();
    if (!host || !host->adaptiveWorkspace())
        return;
    const QUuid id = host->adaptiveWorkspace()->id;
    const AdaptiveEditing::EditContext edit{m_host, m_store, host->calendarPreparationRevision(), {}};
    AdaptiveEditing::submit(*host, QStringLiteral("adaptive.history.") + uuidText(id), {},
        [edit, id] { return AdaptiveEditing::eraseHistory(edit, id); });
}

void AdaptiveEdits::setFollowUpStatus(LocalHistoryItem item, std::optional<FollowupState> state, bool discussed)
{
    m_thread.check();
    const auto host = m_host.lock();
    // 1. An item of the published workspace only.
    if (!host || !host->adaptiveWorkspace() || host->adaptiveWorkspace()->id != item.workspaceID)
        return;
    // 2. The change, made now.
    if (state)
        item.setStatus(*state, host->now());
    if (discussed) {
        item.discussed = true;
        item.revisionID = QUuid::createUuid();
    }
    // 3. Behind the barrier under the item.
    const AdaptiveEditing::EditContext edit{m_host, m_store, host->calendarPreparationRevision(), {}};
    AdaptiveEditing::submit(*host, QStringLiteral("adaptive.followup.") + uuidText(item.id), {},
        [edit, item] { return AdaptiveEditing::writeFollowUp(edit, item); });
}

void AdaptiveEdits::setRetentionDays(int days)
{
    m_thread.check();
    if (std::find(retentionChoices.begin(), retentionChoices.end(), days) == retentionChoices.end())
        return;
    const auto host = m_host.lock();
    if (!host || !host->adaptiveWorkspace())
        return;
    const QUuid id = host->adaptiveWorkspace()->id;
    // Keeping the same or shortening never asks.
    if (days <= host->adaptiveWorkspace()->retentionDays) {
        AdaptiveEditing::applyRetention(m_host, m_store, id, days);
        return;
    }
    host->ask(QStringLiteral("Remember preparation for %1 days on this computer?").arg(days),
        QStringLiteral("New notes and briefs can be retained longer for future preparation. Existing source expiry stays "
                       "unchanged. Shorten retention or delete history at any time."),
        QStringLiteral("Accept"), QStringLiteral("Keep current policy"),
        [weakHost = m_host, store = m_store, id, days](bool accepted) {
            if (accepted)
                AdaptiveEditing::applyRetention(weakHost, store, id, days);
        });
}

} // namespace tarnwick
