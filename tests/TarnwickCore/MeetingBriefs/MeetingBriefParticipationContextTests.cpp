#include "MeetingBriefs/MeetingBriefParticipationContext.h"
#include "MeetingBriefs/MeetingContextPolicy.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Participation = MeetingBriefReaderDocument::Participation;

const Event participationEvent{.id = "evt", .calendarID = "cal", .start = Instant::fromUnixSeconds(1'770'000'000),
    .end = Instant::fromUnixSeconds(1'770'001'800)};

} // namespace

TEST(MeetingBriefParticipationContext, FixedTexts)
{
    EXPECT_EQ(MeetingBriefParticipationContext::predicate, "meeting_participation_v1");
    const QString& text = MeetingBriefParticipationContext::instructions();
    EXPECT_EQ(text.toUtf8().size(), 503);
    EXPECT_EQ(text.count('\n'), 5);
    EXPECT_TRUE(text.endsWith("Never infer participation from title, organizer, seniority or domain."));
}

TEST(MeetingBriefParticipationContext, FingerprintNamesOccurrenceAndChoice)
{
    using MeetingBriefParticipationContext::fingerprint;
    EXPECT_EQ(fingerprint(Participation::unknown, participationEvent, "b"), std::nullopt);
    EXPECT_EQ(fingerprint(Participation::owner, participationEvent, "b"),
        MeetingContextPolicy::identifier(MeetingContextPolicy::occurrenceKey(participationEvent, "b") + ":owner"));
    EXPECT_EQ(fingerprint(Participation::listener, participationEvent, "b"), fingerprint(Participation::listener, participationEvent, "b"));
    EXPECT_NE(fingerprint(Participation::listener, participationEvent, "b"), fingerprint(Participation::owner, participationEvent, "b"));
    EXPECT_NE(fingerprint(Participation::owner, participationEvent, "b"), fingerprint(Participation::owner, participationEvent, "b2"));
}
