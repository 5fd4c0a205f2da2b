#pragma once

#include "AdaptivePrep/LocalHistoryItem.h"
#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/MeetingRule.h"
#include "AdaptivePrep/SyncEnvelope.h"

#include <optional>
#include <variant>

namespace tarnwick {

using ProjectionError = std::variant<AdaptiveError, json::EncodeError>;
using Projection = Result<std::optional<SyncEnvelope>, ProjectionError>;

// What of a workspace may leave this computer, as sync envelopes. Anything
// not explicitly allowed yields nothing. A policy without an account
// namespace cannot sync at all: projecting through it fails with
// `provisioning` rather than making envelopes every receiver refuses.
namespace PrepSyncProjection {

// A user's saved recipe revision, never a built-in one; sent with learning off
// and without its feedback ids.
Projection recipe(const MeetingRecipe& recipe, const QUuid& workspaceID, const PrepSyncPolicy& policy, Instant date);

// A rule without a top-level condition on participants, relationships or series.
Projection rule(const MeetingRule& rule, const QUuid& workspaceID, const PrepSyncPolicy& policy, Instant date);

// A selected, live, shareable history item, never in demo mode; sent without
// its eligible profiles.
Projection history(const LocalHistoryItem& item, const PrepSyncPolicy& policy, Instant date, bool demo);

// A deletion marker, made whatever the policy says, even without a namespace:
// a record deleted must always be markable.
SyncEnvelope deletion(const QUuid& workspaceID, const QUuid& id, const PrepSyncPolicy& policy, Instant date);

} // namespace PrepSyncProjection

} // namespace tarnwick
