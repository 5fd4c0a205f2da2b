#include "ContextStore/CheckedRowAccess.h"

#include "Support/JsonUuid.h"

namespace tarnwick {

NativeContextResult<std::vector<NativeContextRecord>> fetchRows(const QString& entity, const std::optional<QUuid>& namespaceID,
    const std::optional<QUuid>& id, NativeContextSession& session)
{
    // 1. Canonical texts of the namespace and the id.
    const auto namespaceText = namespaceID ? std::optional(uuidText(*namespaceID)) : std::nullopt;
    const auto idText = id ? std::optional(uuidText(*id)) : std::nullopt;
    // 2. One row past the ceiling tells an overflow from a full answer.
    auto rows = session.fetch(entity, namespaceText, idText, maximumFetchedRows + 1);
    if (!rows)
        return rows;
    // 3. Over the ceiling, nothing is returned.
    if (rows->size() > std::size_t(maximumFetchedRows))
        return Failure{NativeContextStoreError{MeetingContextError::budget}};
    return rows;
}

NativeContextResult<void> putRow(const QString& entity, const QUuid& id, const QUuid& namespaceID, const QByteArray& payload,
    const NativeContextMetadata& metadata, bool keepExisting, NativeContextSession& session)
{
    // 1. The id is looked up across every account.
    auto existing = fetchRows(entity, std::nullopt, id, session);
    if (!existing)
        return Failure{existing.error()};
    const QString namespaceText = uuidText(namespaceID);
    // 2. Another account's row is never taken over; our own may stay.
    if (!existing->empty()) {
        if (existing->front().namespaceID != namespaceText)
            return Failure{NativeContextStoreError{MeetingContextError::scope}};
        if (keepExisting)
            return Success{};
    }
    // 3. Insert or replace every value.
    return session.upsert(entity,
        NativeContextRecord{.id = uuidText(id), .namespaceID = namespaceText, .payload = payload, .metadata = metadata});
}

NativeContextResult<void> transaction(NativeContextStorage& storage, const TransactionBody& body)
{
    // 1. and 2. The body and one save, or a rollback of everything pending.
    NativeContextResult<void> outcome = storage.withSession([&](NativeContextSession& session) -> NativeContextResult<void> {
        auto written = body(session);
        if (written)
            written = session.save();
        if (!written)
            session.rollback();
        return written;
    });
    if (!outcome)
        return outcome;
    // 3. The saved files keep their private modes.
    return storage.protectStoreFiles();
}

} // namespace tarnwick
