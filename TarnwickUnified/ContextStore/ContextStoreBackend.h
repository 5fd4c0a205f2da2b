#pragma once

#include "ContextStore/ContextStoreAccess.h"
#include "ContextStore/MeetingContextRepository.h"

#include <memory>
#include <optional>

namespace tarnwick {

class AdaptiveKeys;

// The repository over one open store: every operation runs its shared
// implementation on the store's thread. Made by `NativeMeetingContextStore`
// on its first operation and kept until it is closed.
class ContextStoreBackend final : public MeetingContextRepository {
public:
    // Opens the store at `location` (in memory without one) with `keys`,
    // which must outlive the backend and its operations.
    static ContextTask<std::shared_ptr<ContextStoreBackend>> open(std::optional<QString> location, AdaptiveKeys& keys);
    // The same with keys the backend and its operations share.
    static ContextTask<std::shared_ptr<ContextStoreBackend>> open(std::optional<QString> location, std::shared_ptr<AdaptiveKeys> keys);

    explicit ContextStoreBackend(std::shared_ptr<SqliteContextStore> store, std::shared_ptr<AdaptiveKeys> keys = {});

    const ContextStoreAccess& access() const { return m_access; }

    ContextTask<MorningLedger> morningLedger(QString binding, std::stop_token stop) override;
    ContextTask<std::vector<MorningLegacyFile>> morningLegacyFiles(QString binding, std::stop_token stop) override;
    ContextTask<std::optional<MorningPublication>> morningPublication(QUuid id, QString binding, std::stop_token stop) override;
    ContextTask<MorningLedger> applyMorning(MorningMutation mutation, QString binding, std::stop_token stop) override;
    ContextTask<MeetingContextKnowledge> knowledge(QString binding, std::stop_token stop) override;
    ContextTask<void> pruneExpiredPreferences(QString binding, Instant now, std::stop_token stop) override;
    ContextTask<void> save(MeetingContextKnowledge knowledge, QString binding, std::optional<FactRevisions> basedOn,
        std::stop_token stop) override;
    ContextTask<bool> saveGreetingFact(MeetingContextFact fact, QString binding, std::optional<QUuid> expectedRevision,
        std::stop_token stop) override;
    ContextTask<MeetingContextSnapshot> snapshot(Event event, QString binding, Instant now, std::stop_token stop) override;
    ContextTask<void> archive(BriefDocument document, QUuid snapshotID, QString binding, std::stop_token stop) override;
    ContextTask<std::optional<BriefSourceRegistry>> sourceRegistry(BriefDocument document, QString binding, Instant now,
        std::stop_token stop) override;
    ContextTask<std::vector<MeetingContextSnapshot>> snapshots(QString binding, Instant now, std::stop_token stop) override;
    ContextTask<void> clear(QString binding) override;
    ContextTask<std::map<QString, int>> recordCounts(QString binding) override;
    // Rolls back what was not saved and closes the store; an operation
    // still holding it then fails with `storage`.
    QCoro::Task<void> close() override;
    // The backend cannot move its own files while open; its owner does that.
    ContextTask<std::optional<QString>> resetStore() override;

private:
    ContextStoreAccess m_access;
};

} // namespace tarnwick
