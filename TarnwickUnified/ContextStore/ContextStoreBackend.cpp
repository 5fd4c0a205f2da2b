#include "ContextStore/ContextStoreBackend.h"

#include "ContextStore/KnowledgeOperations.h"
#include "ContextStore/MorningRecordOperations.h"
#include "ContextStore/SnapshotOperations.h"

namespace tarnwick {

ContextTask<std::shared_ptr<ContextStoreBackend>> ContextStoreBackend::open(std::optional<QString> location, AdaptiveKeys& keys)
{
    auto store = co_await SqliteContextStore::open(std::move(location), keys);
    if (!store)
        co_return Failure<ContextRepositoryError>{ContextStoreOpenFailure{store.error()}};
    co_return std::make_shared<ContextStoreBackend>(std::shared_ptr<SqliteContextStore>(std::move(*store)));
}

ContextTask<std::shared_ptr<ContextStoreBackend>> ContextStoreBackend::open(std::optional<QString> location,
    std::shared_ptr<AdaptiveKeys> keys)
{
    auto store = co_await SqliteContextStore::open(std::move(location), *keys);
    if (!store)
        co_return Failure<ContextRepositoryError>{ContextStoreOpenFailure{store.error()}};
    co_return std::make_shared<ContextStoreBackend>(std::shared_ptr<SqliteContextStore>(std::move(*store)), std::move(keys));
}

ContextStoreBackend::ContextStoreBackend(std::shared_ptr<SqliteContextStore> store, std::shared_ptr<AdaptiveKeys> keys)
    : m_access(std::move(store), std::move(keys))
{
}

ContextTask<MorningLedger> ContextStoreBackend::morningLedger(QString binding, std::stop_token stop)
{
    return MorningRecordOperations::morningLedger(m_access, std::move(binding), std::move(stop));
}

ContextTask<std::vector<MorningLegacyFile>> ContextStoreBackend::morningLegacyFiles(QString binding, std::stop_token stop)
{
    return MorningRecordOperations::morningLegacyFiles(m_access, std::move(binding), std::move(stop));
}

ContextTask<std::optional<MorningPublication>> ContextStoreBackend::morningPublication(QUuid id, QString binding, std::stop_token stop)
{
    return MorningRecordOperations::morningPublication(m_access, id, std::move(binding), std::move(stop));
}

ContextTask<MorningLedger> ContextStoreBackend::applyMorning(MorningMutation mutation, QString binding, std::stop_token stop)
{
    return MorningRecordOperations::applyMorning(m_access, std::move(mutation), std::move(binding), std::move(stop));
}

ContextTask<MeetingContextKnowledge> ContextStoreBackend::knowledge(QString binding, std::stop_token stop)
{
    return KnowledgeOperations::knowledge(m_access, std::move(binding), std::move(stop));
}

ContextTask<void> ContextStoreBackend::pruneExpiredPreferences(QString binding, Instant now, std::stop_token stop)
{
    return KnowledgeOperations::pruneExpiredPreferences(m_access, std::move(binding), now, std::move(stop));
}

ContextTask<void> ContextStoreBackend::save(MeetingContextKnowledge knowledge, QString binding, std::optional<FactRevisions> basedOn,
    std::stop_token stop)
{
    return KnowledgeOperations::save(m_access, std::move(knowledge), std::move(binding), std::move(basedOn), std::move(stop));
}

ContextTask<bool> ContextStoreBackend::saveGreetingFact(MeetingContextFact fact, QString binding, std::optional<QUuid> expectedRevision,
    std::stop_token stop)
{
    return KnowledgeOperations::saveGreetingFact(m_access, std::move(fact), std::move(binding), expectedRevision, std::move(stop));
}

ContextTask<MeetingContextSnapshot> ContextStoreBackend::snapshot(Event event, QString binding, Instant now, std::stop_token stop)
{
    return SnapshotOperations::snapshot(m_access, std::move(event), std::move(binding), now, std::move(stop));
}

ContextTask<void> ContextStoreBackend::archive(BriefDocument document, QUuid snapshotID, QString binding, std::stop_token stop)
{
    return SnapshotOperations::archive(m_access, std::move(document), snapshotID, std::move(binding), std::move(stop));
}

ContextTask<std::optional<BriefSourceRegistry>> ContextStoreBackend::sourceRegistry(BriefDocument document, QString binding, Instant now,
    std::stop_token stop)
{
    return SnapshotOperations::sourceRegistry(m_access, std::move(document), std::move(binding), now, std::move(stop));
}

ContextTask<std::vector<MeetingContextSnapshot>> ContextStoreBackend::snapshots(QString binding, Instant now, std::stop_token stop)
{
    return SnapshotOperations::snapshots(m_access, std::move(binding), now, std::move(stop));
}

ContextTask<void> ContextStoreBackend::clear(QString binding) { return KnowledgeOperations::clear(m_access, std::move(binding)); }

ContextTask<std::map<QString, int>> ContextStoreBackend::recordCounts(QString binding)
{
    return KnowledgeOperations::recordCounts(m_access, std::move(binding));
}

QCoro::Task<void> ContextStoreBackend::close() { co_await m_access.store().close(); }

ContextTask<std::optional<QString>> ContextStoreBackend::resetStore()
{
    co_return std::optional<QString>{};
}

} // namespace tarnwick
