#pragma once

#include "AdaptiveStorage/AdaptiveEdits.h"
#include "AdaptiveStorage/HistoryStoreWorkspaces.h"

#include "AdaptivePrep/AdaptiveWorkspace.h"
#include "AdaptivePrep/HistoryRecord.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>

namespace tarnwick::AdaptiveEditing {

inline void complete(const AdaptiveEdits::Completion& completion, bool saved)
{
    if (completion)
        completion(saved);
}

inline PersistenceOutcome failed(const QString& why) { return Failure{PersistenceFailure{why}}; }

inline const QString storeClosed = QStringLiteral("The adaptive history is closed.");

// What an edit shares with its queued save: copies only, the model held weakly.
struct EditContext {
    std::weak_ptr<AdaptivePrepHost> host;
    QPointer<PrepHistoryStore> store;
    std::int64_t revision = 0;
    AdaptiveEdits::Completion completion;

    // The model still there, on the calendar state the edit began with.
    std::shared_ptr<AdaptivePrepHost> current() const
    {
        auto model = host.lock();
        return model && model->calendarPreparationRevision() == revision ? model : nullptr;
    }
    // The same, still showing the workspace `id`.
    std::shared_ptr<AdaptivePrepHost> showing(const QUuid& id) const
    {
        auto model = current();
        return model && model->adaptiveWorkspace() && model->adaptiveWorkspace()->id == id ? model : nullptr;
    }
    // Says `sentence` while the state still holds, reports false, and fails
    // the save so the barrier keeps its key unsaved.
    PersistenceOutcome fail(const QString& sentence, const QString& why) const
    {
        if (const auto model = current())
            model->setAdaptiveMessage(sentence);
        complete(completion, false);
        return failed(why);
    }
};

// Writes `record` beside the workspace as it is stored at that moment,
// checked unchanged in the same transaction, so an edit saved just before
// is never written over with an older copy. A failure is described.
inline QCoro::Task<Result<void, QString>> storeRecord(QPointer<PrepHistoryStore> store, QUuid workspaceID, HistoryRecord record)
{
    if (!store)
        co_return Failure{storeClosed};
    auto reading = store->workspace(workspaceID);
    auto stored = co_await std::move(reading);
    if (!stored)
        co_return Failure{HistoryStoreWorkspaces::describe(stored.error())};
    if (!store)
        co_return Failure{storeClosed};
    auto saving = store->save(*stored, *stored, {std::move(record)});
    if (auto saved = co_await std::move(saving); !saved)
        co_return Failure{HistoryStoreWorkspaces::describe(saved.error())};
    co_return Success{};
}

// Submits `operation` behind the barrier under `key`; a refusal is said in
// the action message and completes the edit as not saved.
template <typename Operation>
bool submit(AdaptivePrepHost& host, const QString& key, const AdaptiveEdits::Completion& completion, Operation operation)
{
    if (host.manualPersistence().submit(key, std::move(operation)))
        return true;
    host.setActionMessage(AdaptiveEdits::refusedMessage);
    complete(completion, false);
    return false;
}

// Saves an edited copy of the published workspace behind the barrier.
void submitWorkspace(std::weak_ptr<AdaptivePrepHost> host, QPointer<PrepHistoryStore> store, AdaptiveWorkspace workspace,
    AdaptiveEdits::Completion completion);

} // namespace tarnwick::AdaptiveEditing
