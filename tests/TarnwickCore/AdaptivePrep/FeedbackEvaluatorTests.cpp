#include "AdaptivePrep/FeedbackEvaluator.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const QString scope = "series:s";
constexpr double day = 86400;

PrepFeedback rating(FeedbackSignal signal, int run, double date = 100 * day)
{
    return PrepFeedback{.id = QUuid::createUuid(),
                        .scopeID = scope,
                        .artifactID = QUuid::createUuid(),
                        .runID = QUuid(QString("{00000000-0000-4000-8000-%1}").arg(run, 12, 10, QChar('0'))),
                        .signal = signal,
                        .date = Instant{date},
                        .text = ""};
}

PrepPreferences learning(PrepLearning mode = PrepLearning::suggest)
{
    return PrepPreferences{.scopeID = scope, .learningMode = mode};
}

std::optional<ImprovementProposal> propose(const PrepPreferences& p, const std::vector<PrepFeedback>& feedback,
                                           double date = 100 * day, const std::vector<ImprovementProposal>& pending = {})
{
    return FeedbackEvaluator::propose(scope, p, feedback, pending, Instant{date});
}

} // namespace

TEST(FeedbackEvaluator, ProposesTheExtremeLengthFromTwoRunsOfThree)
{
    const std::vector<PrepFeedback> feedback{rating(FeedbackSignal::too_long, 1), rating(FeedbackSignal::too_long, 2),
                                             rating(FeedbackSignal::useful, 3)};
    const auto preferences = learning();
    const auto proposal = propose(preferences, feedback);
    ASSERT_TRUE(proposal);
    EXPECT_EQ(proposal->baseRevisionID, preferences.revisionID);
    EXPECT_EQ(proposal->patches, (std::vector<PreferencePatch>{{PreferencePatch::Length{PrepLength::short_}}}));
    EXPECT_EQ(proposal->feedbackIDs, (std::vector<QUuid>{feedback[0].id, feedback[1].id}));
    EXPECT_EQ(proposal->reason, "Explicit reviews requested a different brief length for this scope.");
    EXPECT_EQ(proposal->state, "pending");
    EXPECT_EQ(proposal->createdAt, Instant{100 * day});
}

TEST(FeedbackEvaluator, NoProposalWithoutEnoughFreshEvidence)
{
    const auto longs = std::vector<PrepFeedback>{rating(FeedbackSignal::too_long, 1), rating(FeedbackSignal::too_long, 2),
                                                 rating(FeedbackSignal::too_long, 2), rating(FeedbackSignal::useful, 1)};
    EXPECT_FALSE(propose(learning(), longs)) << "two runs in all";

    const std::vector<PrepFeedback> three{rating(FeedbackSignal::too_long, 1), rating(FeedbackSignal::too_long, 2),
                                          rating(FeedbackSignal::too_long, 3)};
    auto alreadyShort = learning();
    alreadyShort.lengthPreset = PrepLength::short_;
    EXPECT_FALSE(propose(alreadyShort, three));
    auto mixed = three;
    mixed.push_back(rating(FeedbackSignal::too_short, 4));
    mixed.push_back(rating(FeedbackSignal::too_short, 5));
    const auto longer = propose(alreadyShort, mixed);
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->patches[0], (PreferencePatch{PreferencePatch::Length{PrepLength::detailed}}));

    auto consumed = learning();
    consumed.consumedFeedback = {three[2].id};
    EXPECT_FALSE(propose(consumed, three)) << "consumed feedback does not count runs";

    EXPECT_FALSE(propose(learning(PrepLearning::off), three));
    auto paused = learning();
    paused.paused = true;
    EXPECT_FALSE(propose(paused, three));

    auto accepted = learning();
    accepted.acceptedAt = Instant{98 * day};
    EXPECT_FALSE(propose(accepted, three)) << "two days after a change";
    accepted.acceptedAt = Instant{97 * day};
    EXPECT_TRUE(propose(accepted, three)) << "three days after";

    ImprovementProposal open{.scopeID = scope};
    EXPECT_FALSE(propose(learning(), three, 100 * day, {open}));
    open.state = "dismissed";
    EXPECT_TRUE(propose(learning(), three, 100 * day, {open}));
}

TEST(FeedbackEvaluator, ActivationChecks)
{
    const std::vector<PrepFeedback> feedback{rating(FeedbackSignal::too_long, 1), rating(FeedbackSignal::too_long, 2),
                                             rating(FeedbackSignal::useful, 3)};
    auto preferences = learning();
    const auto proposal = *propose(preferences, feedback);

    const auto approved = FeedbackEvaluator::activate(proposal, preferences, feedback, false, Instant{200});
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->lengthPreset, PrepLength::short_);
    EXPECT_EQ(approved->revisionID, proposal.candidateRevisionID);
    EXPECT_EQ(approved->parentRevisionID, preferences.revisionID);
    EXPECT_EQ(approved->acceptedAt, Instant{200});
    EXPECT_EQ(approved->consumedFeedback, (std::set<QUuid>{feedback[0].id, feedback[1].id}));

    auto paused = preferences;
    paused.paused = true;
    EXPECT_TRUE(FeedbackEvaluator::activate(proposal, paused, feedback, false, Instant{200})) << "the user may always approve";
    EXPECT_EQ(FeedbackEvaluator::activate(proposal, preferences, feedback, true, Instant{200}).error(), AdaptiveError::scope);

    auto other = preferences;
    other.revisionID = QUuid::createUuid();
    EXPECT_EQ(FeedbackEvaluator::activate(proposal, other, feedback, false, Instant{200}).error(), AdaptiveError::stale);
    const std::vector<PrepFeedback> pruned(feedback.begin() + 1, feedback.end());
    EXPECT_EQ(FeedbackEvaluator::activate(proposal, preferences, pruned, false, Instant{200}).error(), AdaptiveError::stale);
    auto bad = proposal;
    bad.patches = {{PreferencePatch::Questions{7}}};
    EXPECT_EQ(FeedbackEvaluator::activate(bad, preferences, feedback, false, Instant{200}).error(), AdaptiveError::invalidRecipe);
    bad.patches.clear();
    EXPECT_EQ(FeedbackEvaluator::activate(bad, preferences, feedback, false, Instant{200}).error(), AdaptiveError::stale);
}

TEST(LearningReview, RunsDailyPrunesAndTunesWhereAllowed)
{
    AdaptiveWorkspace workspace("b");
    workspace.preferences[scope] = learning(PrepLearning::autoTuneApprovedPreferences);
    workspace.feedback = {rating(FeedbackSignal::too_long, 1, 92 * day), rating(FeedbackSignal::too_long, 2),
                          rating(FeedbackSignal::too_long, 3), rating(FeedbackSignal::useful, 4)};

    // Not allowed to change the length automatically: the proposal waits.
    workspace.evaluate(Instant{100 * day});
    EXPECT_EQ(workspace.lastLearningReview, Instant{100 * day});
    EXPECT_EQ(workspace.feedback.size(), 3u) << "eight days old with a retention of seven";
    ASSERT_EQ(workspace.proposals.size(), 1u);
    EXPECT_EQ(workspace.proposals[0].state, "pending");
    EXPECT_EQ(workspace.preferences[scope].lengthPreset, PrepLength::standard);

    const auto unchanged = workspace;
    workspace.evaluate(Instant{100 * day + 86399});
    EXPECT_EQ(workspace, unchanged);

    // Allowed: applied at once, the old revision kept.
    AdaptiveWorkspace tuned("b");
    auto allowed = learning(PrepLearning::autoTuneApprovedPreferences);
    allowed.allowedAutomatic = {PreferenceField::lengthPreset};
    tuned.preferences[scope] = allowed;
    tuned.feedback = unchanged.feedback;
    tuned.evaluate(Instant{100 * day});
    ASSERT_EQ(tuned.proposals.size(), 1u);
    EXPECT_EQ(tuned.proposals[0].state, "applied");
    ASSERT_EQ(tuned.preferenceHistory.size(), 1u);
    EXPECT_EQ(tuned.preferenceHistory.back(), allowed);
    EXPECT_EQ(tuned.preferences[scope].revisionID, tuned.proposals[0].candidateRevisionID);
    EXPECT_EQ(tuned.preferences[scope].parentRevisionID, allowed.revisionID);
    EXPECT_EQ(tuned.preferences[scope].lengthPreset, PrepLength::short_);
}

TEST(LearningReview, PrunedFeedbackMakesAPendingProposalStale)
{
    AdaptiveWorkspace workspace("b");
    workspace.preferences[scope] = learning();
    workspace.feedback = {rating(FeedbackSignal::too_long, 1, 99 * day), rating(FeedbackSignal::too_long, 2, 99 * day),
                          rating(FeedbackSignal::useful, 3, 99 * day)};
    workspace.evaluate(Instant{100 * day});
    ASSERT_EQ(workspace.proposals.size(), 1u);
    workspace.evaluate(Instant{107 * day});
    EXPECT_TRUE(workspace.feedback.empty());
    EXPECT_EQ(FeedbackEvaluator::activate(workspace.proposals[0], workspace.preferences[scope], workspace.feedback, false,
                                          Instant{107 * day}).error(),
              AdaptiveError::stale);
}
