/*
 * Turns a history record into a JSON object and back under one set of keys, so a key renamed in
 * one direction has to be renamed in the other as well.
 */
#include "AdaptivePrep/HistoryRecord.h"

#include "Support/JsonBytes.h"

namespace tarnwick::json {

Value Codec<HistoryRecord>::encode(const HistoryRecord& record)
{
    return ObjectWriter()
        .field("id", record.id)
        .field("workspaceID", record.workspaceID)
        .field("revisionID", record.revisionID)
        .field("kind", record.kind)
        .field("data", record.data)
        .optional("expiresAt", record.expiresAt)
        .field("createdAt", record.createdAt)
        .field("dependencies", record.dependencies)
        .take();
}

HistoryRecord Codec<HistoryRecord>::decode(const Node& n)
{
    // Only `expiresAt` may be absent. The `maximumDataBytes` bound is applied by
    // `HistoryRecord::make`, not on this path.
    return HistoryRecord{
        .id = n.required<QUuid>("id"),
        .workspaceID = n.required<QUuid>("workspaceID"),
        .revisionID = n.required<QUuid>("revisionID"),
        .kind = n.required<HistoryKind>("kind"),
        .data = n.required<QByteArray>("data"),
        .expiresAt = n.optional<Instant>("expiresAt"),
        .createdAt = n.required<Instant>("createdAt"),
        .dependencies = n.required<std::vector<QUuid>>("dependencies"),
    };
}

} // namespace tarnwick::json
