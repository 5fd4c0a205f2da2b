#include "AdaptivePrep/FeedbackEvaluator.h"

#include <QSet>

#include <algorithm>

namespace tarnwick {

namespace FeedbackEvaluator {

namespace {

qsizetype distinctRuns(const std::vector<const PrepFeedback*>& entries)
{
    QSet<QUuid> runs;
    for (const auto* entry : entries)
        runs.insert(entry->runID);
    return runs.size();
}

std::vector<const PrepFeedback*> withSignal(const std::vector<const PrepFeedback*>& entries, FeedbackSignal signal)
{
    std::vector<const PrepFeedback*> matching;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(matching),
                 [&](const PrepFeedback* f) { return f->signal == signal; });
    return matching;
}

} // namespace

std::optional<ImprovementProposal> propose(const QString& scopeID, const PrepPreferences& preferences,
                                           const std::vector<PrepFeedback>& feedback,
                                           const std::vector<ImprovementProposal>& pending, Instant date)
{
    // 1. Learning on and not paused.
    if (preferences.learningMode == PrepLearning::off || preferences.paused)
        return std::nullopt;
    // 2. One open proposal per scope.
    const bool open = std::any_of(pending.begin(), pending.end(), [&](const ImprovementProposal& p) {
        return p.scopeID == scopeID && p.state == QLatin1String("pending");
    });
    if (open)
        return std::nullopt;
    // 3. A quiet period after an accepted change.
    if (preferences.acceptedAt
        && date.secondsSinceReferenceDate - preferences.acceptedAt->secondsSinceReferenceDate < quietPeriodSeconds)
        return std::nullopt;
    // 4-5. Unused feedback of the scope from at least three runs.
    std::vector<const PrepFeedback*> eligible;
    for (const auto& entry : feedback) {
        if (entry.scopeID == scopeID && !preferences.consumedFeedback.contains(entry.id))
            eligible.push_back(&entry);
    }
    if (distinctRuns(eligible) < 3)
        return std::nullopt;
    // 6-7. Two runs asking for the same change of length; too long wins.
    std::vector<const PrepFeedback*> evidence = withSignal(eligible, FeedbackSignal::too_long);
    PrepLength target = PrepLength::short_;
    if (distinctRuns(evidence) < 2 || preferences.lengthPreset == PrepLength::short_) {
        evidence = withSignal(eligible, FeedbackSignal::too_short);
        target = PrepLength::detailed;
        if (distinctRuns(evidence) < 2 || preferences.lengthPreset == PrepLength::detailed)
            return std::nullopt;
    }
    // 8. The proposal.
    ImprovementProposal proposal{
        .scopeID = scopeID,
        .baseRevisionID = preferences.revisionID,
        .patches = {PreferencePatch{PreferencePatch::Length{target}}},
        .reason = QStringLiteral("Explicit reviews requested a different brief length for this scope."),
        .createdAt = date,
    };
    for (const auto* entry : evidence)
        proposal.feedbackIDs.push_back(entry->id);
    return proposal;
}

Result<PrepPreferences, AdaptiveError> activate(const ImprovementProposal& proposal, const PrepPreferences& preferences,
                                                const std::vector<PrepFeedback>& feedback, bool automatic, Instant date)
{
    // 1. Still pending, made from these preferences, with something to change.
    if (proposal.state != QLatin1String("pending") || proposal.baseRevisionID != preferences.revisionID
        || proposal.patches.empty())
        return Failure{AdaptiveError::stale};
    // 2. Its supporting feedback is still there.
    QSet<QUuid> present;
    for (const auto& entry : feedback) {
        if (entry.scopeID == proposal.scopeID)
            present.insert(entry.id);
    }
    for (const auto& id : proposal.feedbackIDs) {
        if (!present.contains(id))
            return Failure{AdaptiveError::stale};
    }
    // 3. An automatic change only where the user allowed it for every field.
    if (automatic) {
        if (preferences.learningMode != PrepLearning::autoTuneApprovedPreferences || preferences.paused)
            return Failure{AdaptiveError::scope};
        for (const auto& patch : proposal.patches) {
            if (!preferences.allowedAutomatic.contains(patch.field()))
                return Failure{AdaptiveError::scope};
        }
    }
    // 4. The patches, in order, on a copy.
    PrepPreferences next = preferences;
    for (const auto& patch : proposal.patches) {
        if (auto applied = patch.apply(next); !applied)
            return Failure{applied.error()};
    }
    // 5. A new revision in the chain.
    next.parentRevisionID = preferences.revisionID;
    next.revisionID = proposal.candidateRevisionID;
    next.acceptedAt = date;
    next.consumedFeedback.insert(proposal.feedbackIDs.begin(), proposal.feedbackIDs.end());
    next.negativeAfterChange = 0;
    return next;
}

} // namespace FeedbackEvaluator

} // namespace tarnwick
