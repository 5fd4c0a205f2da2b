#pragma once

#include "ContextStore/ContextStoreBackend.h"
#include "ContextStore/MeetingContextRepository.h"

#include <QFuture>

#include <memory>
#include <optional>

namespace tarnwick {

class AdaptiveKeys;

// The repository the program uses: it opens its backend on the first
// operation, keeps it, and hands every operation to it. A failed open is not
// kept, so the next operation tries again; operations that arrive while the
// store is opening wait for that one open.
class NativeMeetingContextStore final : public MeetingContextRepository {
public:
    // `location` is the store file, none for a store in memory (demo mode,
    // check runs); `keys` must outlive the store and its operations.
    NativeMeetingContextStore(std::optional<QString> location, AdaptiveKeys& keys);
    // The same with keys the store and its operations share, so an operation
    // still running when the store's owner is gone never reaches freed keys.
    NativeMeetingContextStore(std::optional<QString> location, std::shared_ptr<AdaptiveKeys> keys);
    ~NativeMeetingContextStore() override;

    const std::optional<QString>& location() const { return m_location; }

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
    QCoro::Task<void> close() override;
    ContextTask<std::optional<QString>> resetStore() override;

private:
    // The open backend, opening it first when there is none.
    ContextTask<std::shared_ptr<ContextStoreBackend>> backend();

    const std::optional<QString> m_location;
    std::shared_ptr<AdaptiveKeys> m_sharedKeys; // none: the caller keeps the keys
    AdaptiveKeys& m_keys;
    std::shared_ptr<ContextStoreBackend> m_backend;
    // The open in progress, which every operation arriving meanwhile awaits.
    std::optional<QFuture<ContextResult<std::shared_ptr<ContextStoreBackend>>>> m_opening;
    // Expires with this object; an open or reset that resumes after it ends
    // finishes for its callers without touching it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarnwick
