/*
 * Covers the step that turns a reviewed candidate into a publication, and the JSON it is stored
 * as. Making one runs the review against the candidate and either wraps both under a new id or
 * returns the review's refusal. Encoding and decoding must then give back an equal value and
 * identical bytes.
 */
#include "MorningBrief/MorningPublication.h"

#include "MorningFixtures.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(MorningPublication, ItIsMadeUnderAFreshIdOnlyWhenTheReviewAcceptsThisExactCandidate)
{
    const auto candidate = morningCandidate();
    const auto made = MorningPublication::make(candidate, acceptedReview(candidate), BriefWriter::codex, morningNow);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->candidate, candidate);
    EXPECT_EQ(made->review, acceptedReview(candidate));
    EXPECT_EQ(made->writer, BriefWriter::codex);
    EXPECT_EQ(made->reviewedAt, morningNow);
    EXPECT_FALSE(made->id.isNull());
    // The same arguments give another id, so the id cannot serve to recognise equal content.
    EXPECT_NE(MorningPublication::make(candidate, acceptedReview(candidate), BriefWriter::codex, morningNow)->id, made->id);

    auto objected = acceptedReview(candidate);
    objected.findings = {"The pilot date is not in the excerpt."};
    // The review was made for the original order. Swapping two sources leaves their content alone
    // but makes a different candidate, so the old acceptance no longer covers it.
    auto reordered = candidate;
    std::swap(reordered.sources[0], reordered.sources[1]);
    const MorningFailure refused{"Evidence review did not accept this exact candidate. The previous brief is preserved."};
    for (const auto& [name, refusedCandidate, review] : {std::tuple{"a finding", candidate, objected},
                                                         std::tuple{"sources reordered after the review", reordered, acceptedReview(candidate)}}) {
        const auto failed = MorningPublication::make(refusedCandidate, review, BriefWriter::codex, morningNow);
        ASSERT_FALSE(failed) << name;
        EXPECT_EQ(failed.error(), MorningReview::ValidateError{refused}) << name;
    }
}

TEST(MorningPublication, ItsJsonHasFiveKeysAndReadsBackToTheSameBytes)
{
    const auto candidate = morningCandidate();
    // The quarter second is exact in binary, so the date can be compared without a tolerance.
    const auto publication = *MorningPublication::make(candidate, acceptedReview(candidate), BriefWriter::claude, Instant{757410722.25});
    const auto value = json::toValue(publication);
    // Collecting the keys in iteration order checks their order as well as their names; sorted
    // keys would put candidate first.
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "candidate", "review", "writer", "reviewedAt"}));
    EXPECT_EQ(value["writer"], "claude");
    EXPECT_EQ(value["reviewedAt"], 757410722.25);

    const auto bytes = *MorningCandidate::encode(publication);
    const auto read = json::decode<MorningPublication>(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, publication);
    EXPECT_EQ(*MorningCandidate::encode(*read), bytes);

    // The review date may be absent and then reads as empty, unlike the four keys tried below,
    // where a missing one refuses the whole record.
    auto withoutDate = value;
    withoutDate.erase("reviewedAt");
    EXPECT_FALSE(json::fromValue<MorningPublication>(withoutDate)->reviewedAt);
    for (const char* key : {"id", "candidate", "review", "writer"}) {
        auto without = value;
        without.erase(key);
        EXPECT_FALSE(json::fromValue<MorningPublication>(without)) << key;
    }
}
