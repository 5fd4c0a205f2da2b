/*
 * Declares free functions that hand back tasks over a store the caller supplies, with every
 * argument taken by value, so no parameter refers back to a caller's variable.
 */
#pragma once

#include "ContextStore/ContextStoreAccess.h"
#include "DomainModel/Event.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/MeetingContextSnapshot.h"
#include "PreparationContract/BriefSourceRegistry.h"
#include "Support/Instant.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <stop_token>
#include <vector>

// The repository's operations on context snapshots and the briefs archived
// against them, over any open store.
namespace tarnwick::SnapshotOperations {

ContextTask<MeetingContextSnapshot> snapshot(ContextStoreAccess access, Event event, QString binding, Instant now,
    std::stop_token stop);
// Takes the snapshot by ID, not whole, and unlike its three neighbours takes no time.
ContextTask<void> archive(ContextStoreAccess access, BriefDocument document, QUuid snapshotID, QString binding,
    std::stop_token stop);
// The optional can come back empty, so callers must check it before using the registry.
ContextTask<std::optional<BriefSourceRegistry>> sourceRegistry(ContextStoreAccess access, BriefDocument document, QString binding,
    Instant now, std::stop_token stop);
ContextTask<std::vector<MeetingContextSnapshot>> snapshots(ContextStoreAccess access, QString binding, Instant now,
    std::stop_token stop);

} // namespace tarnwick::SnapshotOperations
