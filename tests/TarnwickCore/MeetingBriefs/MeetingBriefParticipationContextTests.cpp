#include "MeetingBriefs/MeetingBriefParticipationContext.h"
#include "MeetingBriefs/MeetingContextKnowledge.h"
#include "MeetingBriefs/MeetingContextPolicy.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

using Participation = MeetingBriefReaderDocument::Participation;

const Event participationEvent{.id = "evt", .calendarID = "cal", .start = Instant::fromUnixSeconds(1'770'000'000),
    .end = Instant::fromUnixSeconds(1'770'001'800)};

const QString participationBinding = "context-domain-v1:work:google:account-v2:ab12";
const Instant choiceSaved = Instant::fromUnixSeconds(1'769'990'000);

// A snapshot of the meeting, made when the choice was saved, holding `facts`.
MeetingContextSnapshot participationSnapshot(std::vector<MeetingContextFact> facts)
{
    return MeetingContextSnapshot{.occurrenceID = participationEvent.id,
        .namespaceID = MeetingContextPolicy::namespaceID(participationBinding), .createdAt = choiceSaved, .facts = std::move(facts)};
}

MeetingContextFact savedParticipation(Participation participation)
{
    return MeetingBriefParticipationContext::fact(participation, participationEvent, participationBinding, choiceSaved);
}

} // namespace

TEST(MeetingBriefParticipationContext, FixedTexts)
{
    EXPECT_STREQ(MeetingBriefParticipationContext::predicate, "meeting_participation_v1");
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

TEST(MeetingBriefParticipationContext, AChoiceIsTheUsersFactUntilTheMeetingEnds)
{
    const MeetingContextFact owner = savedParticipation(Participation::owner);
    EXPECT_EQ(owner.subject, MeetingContextSubject::occurrence);
    EXPECT_EQ(owner.subjectKey, MeetingContextPolicy::occurrenceKey(participationEvent, participationBinding));
    EXPECT_EQ(owner.predicate, "meeting_participation_v1");
    EXPECT_EQ(owner.value, "owner");
    EXPECT_EQ(owner.validUntil, participationEvent.end);
    ASSERT_EQ(owner.evidence.size(), 1u);
    EXPECT_EQ(owner.evidence[0].source, MeetingContextEvidence::Source::user);
    EXPECT_EQ(owner.evidence[0].observedAt, choiceSaved);
    EXPECT_TRUE(owner.validated());

    // Honoured from the moment it was saved up to, not including, the end.
    const auto snapshot = participationSnapshot({owner});
    using MeetingBriefParticipationContext::resolve;
    for (const Instant date : {choiceSaved, participationEvent.start, participationEvent.end - 0.001})
        EXPECT_EQ(resolve(snapshot, participationEvent, participationBinding, date), Participation::owner);
    EXPECT_EQ(resolve(snapshot, participationEvent, participationBinding, participationEvent.end), Participation::unknown);
    EXPECT_EQ(resolve(snapshot, participationEvent, participationBinding, choiceSaved - 1), Participation::unknown);
}

TEST(MeetingBriefParticipationContext, OnlyOneChoiceTheUserSavedForThisOccurrenceCounts)
{
    const auto changed = [](Participation participation, auto change) {
        MeetingContextFact fact = savedParticipation(participation);
        change(fact);
        return fact;
    };
    const auto listener = savedParticipation(Participation::listener);
    const auto owner = savedParticipation(Participation::owner);
    const auto asked = participationEvent.start;
    Event otherOccurrence = participationEvent;
    otherOccurrence.id = "evt-2";

    struct Case {
        const char* what;
        std::optional<MeetingContextSnapshot> snapshot;
        Participation expected;
    } cases[] = {
        {"no snapshot", std::nullopt, Participation::unknown},
        {"one saved choice", participationSnapshot({listener}), Participation::listener},
        {"the same choice twice", participationSnapshot({owner, savedParticipation(Participation::owner)}), Participation::owner},
        {"two different choices", participationSnapshot({owner, listener}), Participation::unknown},
        {"a saved unknown", participationSnapshot({savedParticipation(Participation::unknown)}), Participation::unknown},
        {"a value that is no participation",
            participationSnapshot({changed(Participation::owner, [](MeetingContextFact& f) { f.value = "Owner"; })}),
            Participation::unknown},
        {"confidence 0.99", participationSnapshot({changed(Participation::owner, [](MeetingContextFact& f) { f.confidence = 0.99; })}),
            Participation::unknown},
        {"uncertain", participationSnapshot({changed(Participation::owner,
                          [](MeetingContextFact& f) { f.status = MeetingContextFactStatus::uncertain; })}),
            Participation::unknown},
        {"without end of validity",
            participationSnapshot({changed(Participation::owner, [](MeetingContextFact& f) { f.validUntil.reset(); })}),
            Participation::unknown},
        {"evidence only from the calendar", participationSnapshot({changed(Participation::owner,
                                                [](MeetingContextFact& f) { f.evidence[0].source = MeetingContextEvidence::Source::calendar; })}),
            Participation::unknown},
        {"evidence from after the date", participationSnapshot({changed(Participation::owner,
                                             [&](MeetingContextFact& f) { f.evidence[0].observedAt = asked + 1; })}),
            Participation::unknown},
        {"another predicate",
            participationSnapshot({changed(Participation::owner, [](MeetingContextFact& f) { f.predicate = "meeting_participation_v2"; })}),
            Participation::unknown},
        {"about the series, not the occurrence",
            participationSnapshot({changed(Participation::owner, [](MeetingContextFact& f) { f.subject = MeetingContextSubject::series; })}),
            Participation::unknown},
        {"saved for another occurrence",
            participationSnapshot({MeetingBriefParticipationContext::fact(Participation::owner, otherOccurrence, participationBinding, choiceSaved)}),
            Participation::unknown},
        {"a snapshot of another occurrence", [&] {
             auto snapshot = participationSnapshot({owner});
             snapshot.occurrenceID = "evt-2";
             return snapshot;
         }(), Participation::unknown},
        {"a snapshot of another account", [&] {
             auto snapshot = participationSnapshot({owner});
             snapshot.namespaceID = MeetingContextPolicy::namespaceID("google:account-v2:cd34");
             return snapshot;
         }(), Participation::unknown},
        {"a snapshot made after the date", [&] {
             auto snapshot = participationSnapshot({owner});
             snapshot.createdAt = asked + 1;
             return snapshot;
         }(), Participation::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingBriefParticipationContext::resolve(c.snapshot, participationEvent, participationBinding, asked), c.expected)
            << c.what;
}

TEST(MeetingBriefParticipationContext, ASavedChoiceSurvivesTheSnapshotAssembly)
{
    const MeetingContextKnowledge knowledge{.facts = {savedParticipation(Participation::contributor)}};
    const auto snapshot = MeetingContextPolicy::snapshot(knowledge, participationEvent, participationBinding, participationEvent.start);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(MeetingBriefParticipationContext::resolve(*snapshot, participationEvent, participationBinding, participationEvent.start),
        Participation::contributor);
}
