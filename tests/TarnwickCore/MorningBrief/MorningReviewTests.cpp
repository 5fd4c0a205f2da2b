/*
 * Checks when an evidence review counts as accepting a candidate, and the JSON it is read from.
 * Validation compares the hashes and checked claim revisions in the review with those of the
 * candidate it is given, and also requires acceptance without findings. A later change to the
 * candidate therefore voids the review. The tests start from a matching pair and alter one side at
 * a time.
 */
#include "MorningBrief/MorningReview.h"

#include "MorningFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

const MorningFailure reviewRefused{QStringLiteral("Evidence review did not accept this exact candidate. The previous brief is preserved.")};

// Wrapped as an optional so it has the type validate returns and can stand beside nullopt in one
// conditional expression.
std::optional<MorningReview::ValidateError> reviewRefusal() { return MorningReview::ValidateError{reviewRefused}; }

} // namespace

TEST(MorningReview, HoldsOnlyForAnAcceptanceOfThisExactCandidate)
{
    const MorningCandidate candidate = morningCandidate();
    const MorningReview review = acceptedReview(candidate);
    // Stops here if the unchanged review fails, since the refusals below would then prove nothing
    // about the single change each case makes.
    ASSERT_EQ(review.validate(candidate), std::nullopt);

    struct Case {
        const char* name;
        std::function<void(MorningReview&)> change;
        bool holds;
    };
    const Case cases[] = {
        {"not accepted", [](MorningReview& r) { r.accepted = false; }, false},
        {"accepted with a finding", [](MorningReview& r) { r.findings = {QStringLiteral("The pilot date is unsourced.")}; }, false},
        {"another candidate hash", [](MorningReview& r) { r.candidateHash = QString(64, u'0'); }, false},
        {"the candidate hash in upper case", [](MorningReview& r) { r.candidateHash = r.candidateHash.toUpper(); }, false},
        {"another prompt", [](MorningReview& r) { r.promptHash = MorningPromptVersion::make(QStringLiteral("x"), Instant{}, false).hash(); }, false},
        {"another evidence hash", [](MorningReview& r) { r.evidenceHash = r.candidateHash; }, false},
        {"a checked revision left out", [](MorningReview& r) { r.checkedClaimIDs.removeLast(); }, false},
        {"a superseded revision added", [](MorningReview& r) { r.checkedClaimIDs.append(QStringLiteral("rev-pilot-0")); }, false},
        {"the checked revisions reordered and repeated", [](MorningReview& r) {
             // Checked revisions are compared as a set. A list of a, b becomes b, a, b here and
             // still holds, whereas one left out or one too many does not.
             std::reverse(r.checkedClaimIDs.begin(), r.checkedClaimIDs.end());
             r.checkedClaimIDs.append(r.checkedClaimIDs.first());
         }, true},
    };
    for (const auto& c : cases) {
        MorningReview changed = review;
        c.change(changed);
        EXPECT_EQ(changed.validate(candidate), c.holds ? std::nullopt : reviewRefusal()) << c.name;
    }
}

TEST(MorningReview, FailsOnceTheCandidateChangesAfterIt)
{
    MorningCandidate candidate = morningCandidate();
    const MorningReview review = acceptedReview(candidate);

    MorningCandidate reworded = candidate;
    // The review stays as it was, so this relies on the call really altering the fixture's items.
    reworded.preserveFullWordingInCompactItems();
    EXPECT_EQ(review.validate(reworded), reviewRefusal());

    MorningCandidate reordered = candidate;
    // Source order is part of both the candidate hash and the evidence hash, so a swap is refused
    // even though no source has changed.
    std::swap(reordered.sources[0], reordered.sources[1]);
    EXPECT_NE(reordered.hash().value(), candidate.hash().value());
    EXPECT_NE(reordered.evidenceHash().value(), candidate.evidenceHash().value());
    EXPECT_EQ(review.validate(reordered), reviewRefusal());
}

TEST(MorningReview, AnEmptyActiveContextIsMatchedByNoCheckedClaims)
{
    MorningCandidate candidate = morningCandidate();
    // Emptied before the review is made, so both sides list nothing. No active claims is a valid
    // state and not a sign of an unfinished review.
    candidate.context.active_claim_revision_ids = {};
    MorningReview review = acceptedReview(candidate);
    EXPECT_TRUE(review.checkedClaimIDs.isEmpty());
    EXPECT_EQ(review.validate(candidate), std::nullopt);
}

TEST(MorningReview, ItsJSONHasExactlySixRequiredKeysAndIgnoresOthers)
{
    const MorningReview review = acceptedReview(morningCandidate());
    const auto bytes = json::encode(review).value();
    auto value = json::parse(bytes).value();
    EXPECT_EQ(value.size(), 6u);
    for (const char* key : {"candidateHash", "promptHash", "evidenceHash", "checkedClaimIDs", "accepted", "findings"})
        EXPECT_TRUE(value.contains(key)) << key;

    // An unknown key is ignored on reading. It stays in the value for the loop below, where it
    // does not make up for a missing required key.
    value["verdict"] = "fine";
    EXPECT_EQ(json::fromValue<MorningReview>(value).value(), review);
    for (const char* key : {"candidateHash", "promptHash", "evidenceHash", "checkedClaimIDs", "accepted", "findings"}) {
        auto without = value;
        without.erase(key);
        EXPECT_FALSE(json::fromValue<MorningReview>(without).hasValue()) << key;
    }
}
