#pragma once

#include "AdaptiveStorage/PrepSyncEngine.h"

#include <memory>
#include <optional>

namespace tarnwick {

class MemorySyncContainer;

// An engine of a `MemorySyncContainer`. Its operations run one at a time in
// the order they were asked; an automatic engine adds its own (one fetch when
// made, a send and a fetch after new pending work) to that order.
//
// Its state is one JSON object mapping each zone to the sequence number of
// the last server change taken from it.
//
// A cancel, or the engine's end, stops every operation asked before it at
// its next resumption: it ends as cancelled and reports nothing more. An
// operation cancelled while the delegate handles its last event has nothing
// left to do and ends as it would have. The engine may be destroyed at any
// time, even while an operation waits for the delegate.
class MemorySyncEngine final : public PrepSyncEngine {
    // Only a container makes its engines.
    class Key {
        Key() = default;
        friend class MemorySyncContainer;
    };

public:
    MemorySyncEngine(Key, MemorySyncContainer& container, std::optional<QByteArray> state,
        std::weak_ptr<PrepSyncEngineDelegate> delegate);
    ~MemorySyncEngine() override;
    MemorySyncEngine(const MemorySyncEngine&) = delete;
    MemorySyncEngine& operator=(const MemorySyncEngine&) = delete;

    void addPendingZoneSave(const QString& zone, const QUuid& epoch) override;
    void addPendingRecordSaves(const QString& zone, const QStringList& names) override;
    QCoro::Task<void> cancelOperations() override;
    QCoro::Task<Result<void, SyncEngineError>> sendChanges() override;
    QCoro::Task<Result<void, SyncEngineError>> fetchChanges() override;

private:
    friend class MemorySyncContainer;
    // What the container tells its engines.
    void reportAccountChange();
    void resumeOnline();
    // Something changed on the server: an automatic engine fetches.
    void changesOnServer();
    void detachFromContainer();
    bool isBusy() const;

    // Shared with the engine's running operations, so that they outlive it safely.
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace tarnwick
