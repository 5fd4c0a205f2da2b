/*
 * Checks how the user's choice of a meeting purpose is stored as a context fact and read back. The
 * fact function ties the choice to one occurrence under one binding, and resolve returns it only
 * if the snapshot and the fact both pass a series of checks. The helpers build a snapshot and fact
 * that pass, so that most cases can spoil one thing and show that it alone is enough to lose the
 * choice.
 */
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "MeetingBriefs/MeetingPreparationPreference.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

const QString binding = QStringLiteral("context-domain-v1:work:google:ada");
const Instant now = Instant{1000};
const Event meeting{.id = "evt-1", .calendarID = "cal", .title = "Sprint review", .start = Instant{2000}, .end = Instant{3800}};

// Matches the meeting, the binding and now, so whatever makes a case fail must come from its facts
// or from a change made afterwards.
MeetingContextSnapshot snapshotWith(std::vector<MeetingContextFact> facts)
{
    return MeetingContextSnapshot{.occurrenceID = meeting.id, .namespaceID = MeetingContextPolicy::namespaceID(binding), .createdAt = now,
                                  .facts = std::move(facts)};
}

MeetingContextFact saved(PrepPurpose purpose, Instant at = now)
{
    return MeetingPreparationPreference::fact(purpose, meeting, binding, at);
}

} // namespace

TEST(MeetingPreparationPreference, ChoicesAreAutomaticTheCatalogueAndGeneral)
{
    const auto& choices = MeetingPreparationPreference::choices();
    // Stops the test on a wrong size, since the lines below read the front, the second and the
    // last element. The 17 are the automatic choice, 15 from the catalogue and general.
    ASSERT_EQ(choices.size(), 17u);
    EXPECT_EQ(choices.front(), PrepPurpose::unknown);
    EXPECT_EQ(choices[1], PrepPurpose::decision_review);
    EXPECT_EQ(choices.back(), PrepPurpose::general);
}

TEST(MeetingPreparationPreference, ASavedChoiceIsTheUsersEntryForTheOccurrenceUntilItEnds)
{
    const auto fact = saved(PrepPurpose::pitch);
    EXPECT_EQ(fact.subject, MeetingContextSubject::occurrence);
    EXPECT_EQ(fact.subjectKey, MeetingContextPolicy::occurrenceKey(meeting, binding));
    EXPECT_EQ(fact.predicate, "meeting_preparation_purpose_v1");
    EXPECT_EQ(fact.value, "pitch");
    // The choice runs out with the meeting, so it cannot carry over to a later one.
    EXPECT_EQ(fact.validUntil, meeting.end);
    EXPECT_TRUE(fact.validated());
    EXPECT_TRUE(MeetingPreparationPreference::isPreparationPreference(fact));

    auto participation = fact;
    participation.predicate = "meeting_participation_v1";
    // The participation fact counts as a preparation preference too, although resolve does not
    // take it for a purpose.
    EXPECT_TRUE(MeetingPreparationPreference::isPreparationPreference(participation));
    auto aboutAPerson = fact;
    aboutAPerson.subject = MeetingContextSubject::person;
    EXPECT_FALSE(MeetingPreparationPreference::isPreparationPreference(aboutAPerson));
    // Differs in the last character only, which shows that the predicate is compared whole and not
    // by its beginning.
    auto otherPredicate = fact;
    otherPredicate.predicate = "meeting_preparation_purpose_v2";
    EXPECT_FALSE(MeetingPreparationPreference::isPreparationPreference(otherPredicate));
}

TEST(MeetingPreparationPreference, ResolvesOnlyOneHonouredChoiceOfThisOccurrence)
{
    // Takes a fact that would resolve to sprint_review and lets the case alter it, so an empty
    // result is due to that alteration.
    const auto changed = [](std::function<void(MeetingContextFact&)> change) {
        auto fact = saved(PrepPurpose::sprint_review);
        change(fact);
        return fact;
    };
    struct Case {
        const char* name;
        std::optional<MeetingContextSnapshot> snapshot;
        // Empty means that no choice was honoured, which is not the same as unknown: a saved
        // automatic choice resolves to unknown.
        std::optional<PrepPurpose> expected;
        // The leading colons are needed because the member has the same name and would otherwise
        // refer to itself. The cases that leave it out use the binding the facts were saved under.
        QString binding = ::binding;
    } cases[] = {
        {"no snapshot", std::nullopt, std::nullopt},
        {"saved choice", snapshotWith({saved(PrepPurpose::sprint_review)}), PrepPurpose::sprint_review},
        {"evidence observed exactly now", snapshotWith({saved(PrepPurpose::pitch, now)}), PrepPurpose::pitch},
        {"the automatic choice", snapshotWith({saved(PrepPurpose::unknown)}), PrepPurpose::unknown},
        {"under another binding", snapshotWith({saved(PrepPurpose::sprint_review)}), std::nullopt, "google:ada"},
        {"for another occurrence", [] { auto s = snapshotWith({saved(PrepPurpose::sprint_review)}); s.occurrenceID = "evt-2"; return s; }(),
         std::nullopt},
        {"created later", [] { auto s = snapshotWith({saved(PrepPurpose::sprint_review)}); s.createdAt = now + 1; return s; }(),
         std::nullopt},
        {"evidence from later", snapshotWith({saved(PrepPurpose::sprint_review, now + 1)}), std::nullopt},
        {"valid until now", snapshotWith({changed([](auto& f) { f.validUntil = now; })}), std::nullopt},
        {"without an end", snapshotWith({changed([](auto& f) { f.validUntil.reset(); })}), std::nullopt},
        {"confidence 0.99", snapshotWith({changed([](auto& f) { f.confidence = 0.99; })}), std::nullopt},
        {"calendar evidence only",
         snapshotWith({changed([](auto& f) { f.evidence[0].source = MeetingContextEvidence::Source::calendar; })}), std::nullopt},
        {"uncertain", snapshotWith({changed([](auto& f) { f.status = MeetingContextFactStatus::uncertain; })}), std::nullopt},
        {"the participation", snapshotWith({changed([](auto& f) { f.predicate = "meeting_participation_v1"; })}), std::nullopt},
        {"same value twice", snapshotWith({saved(PrepPurpose::retrospective), saved(PrepPurpose::retrospective)}),
         PrepPurpose::retrospective},
        {"two values", snapshotWith({saved(PrepPurpose::retrospective), saved(PrepPurpose::pitch)}), std::nullopt},
        {"an unhonoured second value does not conflict",
         snapshotWith({saved(PrepPurpose::pitch), changed([](auto& f) { f.value = "retrospective"; f.confidence = 0.5; })}),
         PrepPurpose::pitch},
        {"a purpose that is not a choice", snapshotWith({saved(PrepPurpose::interview)}), std::nullopt},
        {"not a purpose", snapshotWith({changed([](auto& f) { f.value = "Sprint_review"; })}), std::nullopt},
    };
    // The time limits differ at their edges: evidence from exactly 1000 counts and from 1001 does
    // not, while a fact valid until 1000 has already run out. Facts that fail a check are dropped
    // before values are compared, so pitch beside a retrospective of confidence 0.5 is no
    // conflict, but pitch beside an honoured retrospective resolves to nothing.
    for (const auto& c : cases)
        EXPECT_EQ(MeetingPreparationPreference::resolve(c.snapshot, meeting, c.binding, now), c.expected) << c.name;
}
