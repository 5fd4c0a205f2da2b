#pragma once

#include "AdaptivePrep/HistoryRecord.h"
#include "AdaptivePrep/LocalHistoryItem.h"
#include "DomainModel/Event.h"
#include "DomainModel/Participation.h"
#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/PrepArtifactV2.h"
#include "Support/Instant.h"

#include <QUuid>

#include <optional>

namespace tarnwick::AdaptiveArtifacts {

// Prefixes the text of a saved preparation when it goes into a later plan:
// what an assistant once wrote is a hint to search, never evidence.
inline constexpr auto hintPrefix = "Generated search hint, not proof: ";
// A saved preparation read back as context is kept no longer than this.
inline constexpr int hintRetentionDays = 7;

// A stored record as an entry of the local context: a saved note or
// follow-up as it is, a saved preparation as a search hint under the
// record's id and revision; a legacy brief or an unreadable payload: none.
std::optional<LocalHistoryItem> historyItem(const HistoryRecord& record);

// Whether a saved preparation can be shown again for `event` instead of
// preparing anew: same occurrence, profile binding, participation (none
// read as unknown) and prompt, and not expired at `now`.
bool isCurrent(const PrepArtifactV2& artifact, const Event& event, const CompiledPrepPlan& plan,
               Participation participation, Instant now);

// The history record that keeps `artifact` in `workspaceID`: it depends on
// every saved item its plan's context used, so deleting one deletes it.
Result<HistoryRecord, HistoryRecordError> record(const PrepArtifactV2& artifact, const QUuid& workspaceID);

} // namespace tarnwick::AdaptiveArtifacts
