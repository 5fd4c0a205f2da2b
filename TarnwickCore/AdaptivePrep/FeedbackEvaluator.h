#pragma once

#include "AdaptivePrep/AdaptiveWorkspace.h"

#include <optional>
#include <vector>

namespace tarnwick::FeedbackEvaluator {

inline constexpr double quietPeriodSeconds = 259200; // after an accepted change
inline constexpr double reviewIntervalSeconds = 86400;

// A length change for the scope when at least three runs were rated and two
// of them asked for the same change; nothing while learning is off, paused,
// quiet after a change, or a proposal of the scope is pending.
std::optional<ImprovementProposal> propose(const QString& scopeID, const PrepPreferences& preferences,
                                           const std::vector<PrepFeedback>& feedback,
                                           const std::vector<ImprovementProposal>& pending, Instant date);

// The new preference revision the proposal makes; the proposal is not changed.
Result<PrepPreferences, AdaptiveError> activate(const ImprovementProposal& proposal, const PrepPreferences& preferences,
                                                const std::vector<PrepFeedback>& feedback, bool automatic, Instant date);

} // namespace tarnwick::FeedbackEvaluator
