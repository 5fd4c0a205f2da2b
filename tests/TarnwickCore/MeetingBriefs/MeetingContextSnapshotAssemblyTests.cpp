/*
 * Checks how MeetingContextPolicy::snapshot turns stored knowledge, an event, a binding and a
 * moment into the snapshot used for a prompt. Inputs are validated first; people and applicable
 * facts are then chosen, ordered and limited, and the result is trimmed until its prompt text
 * fits. The helpers build one valid meeting and facts dated relative to a fixed moment, so each
 * test changes just what it is about. Counts of omitted people and facts are checked along with
 * the content, because they tell what was dropped for lack of room or through conflict.
 */
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "MeetingBriefs/MeetingPreparationPreference.h"
#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace tarnwick;

namespace {

// Facts tied to an occurrence, saved purposes and the namespace are derived from this text, so
// tests must use the same binding for a fact and for its assembly. Snapshots made with it report
// the work domain.
const QString binding = QStringLiteral("context-domain-v1:work:google:ada");
const Instant now = Instant{10000};
using Source = MeetingContextEvidence::Source;

// The title mixes punctuation, capitals and an accent on purpose: the project cases below rely on
// it being compared as the words re, q3, planning and cafe.
Event meeting(QList<Attendee> attendees = {})
{
    return Event{.id = "evt-1", .calendarID = "cal", .title = "Re: Q3-Planning (Caf\u00e9)", .start = now + 600, .end = now + 2400,
                 .attendees = std::move(attendees), .seriesID = "series-1"};
}

Attendee attendee(QString email, QString name = "Someone")
{
    return Attendee{.name = std::move(name), .email = std::move(email)};
}

// The moment becomes the observation time of the fact's evidence, which decides both whether the
// fact counts yet and how recent it ranks.
MeetingContextFact userFact(QString value, Instant at = now - 100)
{
    return MeetingContextFact::explicitEntry(MeetingContextSubject::user, {}, "note", std::move(value), at, std::nullopt);
}

MeetingContextFact factAbout(MeetingContextSubject subject, QString key, Source source = Source::user)
{
    auto fact = MeetingContextFact::explicitEntry(subject, key, "note", "v", now - 100, std::nullopt);
    // Overwrites the source of the evidence that explicitEntry made, so a fact from another source
    // differs in nothing else the caller chose.
    fact.evidence[0].source = source;
    return fact;
}

MeetingContextSnapshot assembled(const MeetingContextKnowledge& knowledge, const Event& event = meeting())
{
    auto result = MeetingContextPolicy::snapshot(knowledge, event, binding, now);
    // ASSERT_TRUE cannot be used in a function that returns a value. A failure is therefore
    // recorded here and an empty snapshot returned, so callers that index into the result must
    // check its size first.
    EXPECT_TRUE(result) << (result ? "" : qPrintable(errorDescription(result.error())));
    return result ? *result : MeetingContextSnapshot{};
}

std::vector<QString> valuesOf(const MeetingContextSnapshot& snapshot)
{
    std::vector<QString> values;
    for (const auto& fact : snapshot.facts)
        values.push_back(fact.value);
    return values;
}

} // namespace

TEST(MeetingContextSnapshotAssembly, RefusesBadInputsInvalidFactsAndTooMuchKnowledge)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each change spoils or stretches one input of a valid baseline; a case without an error must
    // succeed. The limits are inclusive: a binding of 1024 bytes and 200 stored facts pass, one
    // more of either fails.
    struct Case {
        const char* name;
        std::function<void(MeetingContextKnowledge&, Event&, QString&, Instant&)> change;
        std::optional<MeetingContextError> error;
    } cases[] = {
        {"as given", [](auto&, auto&, auto&, auto&) {}, std::nullopt},
        {"no moment", [&](auto&, auto&, auto&, Instant& d) { d = Instant{nan}; }, MeetingContextError::invalid},
        {"ends as it starts", [](auto&, Event& e, auto&, auto&) { e.end = e.start; }, MeetingContextError::invalid},
        {"empty binding", [](auto&, auto&, QString& b, auto&) { b.clear(); }, MeetingContextError::invalid},
        {"binding of 1025 bytes", [](auto&, auto&, QString& b, auto&) { b = QString("b").repeated(1025); }, MeetingContextError::invalid},
        {"binding of 1024 bytes", [](auto&, auto&, QString& b, auto&) { b = QString("b").repeated(1024); }, std::nullopt},
        {"empty event id", [](auto&, Event& e, auto&, auto&) { e.id.clear(); }, MeetingContextError::invalid},
        {"event id of 2049 bytes", [](auto&, Event& e, auto&, auto&) { e.id = QString("e").repeated(2049); }, MeetingContextError::invalid},
        {"series of 2049 bytes", [](auto&, Event& e, auto&, auto&) { e.seriesID = QString("s").repeated(2049); }, MeetingContextError::invalid},
        {"empty series", [](auto&, Event& e, auto&, auto&) { e.seriesID = ""; }, std::nullopt},
        {"profile over its limit", [](MeetingContextKnowledge& k, auto&, auto&, auto&) { k.profile.name = QString("n").repeated(241); },
         MeetingContextError::budget},
        {"a stored fact without predicate", [](MeetingContextKnowledge& k, auto&, auto&, auto&) { k.facts.back().predicate.clear(); },
         MeetingContextError::invalid},
        {"200 facts", [](MeetingContextKnowledge& k, auto&, auto&, auto&) { k.facts.resize(200, factAbout(MeetingContextSubject::series, "other")); },
         std::nullopt},
        // None of them applies, and still too many.
        {"201 facts", [](MeetingContextKnowledge& k, auto&, auto&, auto&) { k.facts.resize(201, factAbout(MeetingContextSubject::series, "other")); },
         MeetingContextError::budget},
    };
    for (const auto& c : cases) {
        // The baseline needs one fact, because a case edits facts.back(). The resizing cases keep
        // it and pad with facts of another series, which shows that the limit counts stored facts,
        // not applicable ones.
        MeetingContextKnowledge knowledge{.facts = {userFact("ok")}};
        Event event = meeting();
        QString binding = ::binding;
        Instant date = now;
        c.change(knowledge, event, binding, date);
        const auto result = MeetingContextPolicy::snapshot(knowledge, event, binding, date);
        // Must be an assertion that stops the test: reading error() below is only valid when the
        // result holds one.
        ASSERT_EQ(bool(result), !c.error) << c.name;
        if (c.error) {
            EXPECT_EQ(result.error(), *c.error) << c.name;
        }
    }
}

TEST(MeetingContextSnapshotAssembly, PeopleAreTheFirst32DistinctAddressesOrderedByAddress)
{
    // Only two of these entries yield a person. Both Zoe spellings become one address after
    // trimming and lower-casing, two entries have no address, and the 257-byte address (248 plus
    // 9) is passed over. Amy's name is longer than the 120 characters kept.
    QList<Attendee> attendees{attendee(" Zoe@Example.com\n", "Zo\u00eb"), attendee("zoe@example.COM", "Second spelling"),
                              attendee("", "No address"), Attendee{.name = "No e-mail"},
                              attendee(QString("l").repeated(248) + "@long.com"), attendee("amy@example.com", QString("\u00e9").repeated(130))};
    // Adds p00 to p30. With Zoe and Amy that makes 33 usable addresses, so p30 is the one beyond
    // the limit of 32.
    for (int i = 0; i < 31; ++i)
        attendees.push_back(attendee(QStringLiteral("p%1@example.com").arg(i, 2, 10, QLatin1Char('0'))));
    const auto snapshot = assembled({.facts = {factAbout(MeetingContextSubject::person, "P30@example.com ")}}, meeting(attendees));

    ASSERT_EQ(snapshot.people.size(), 32u);
    // Selection follows the guest list, ordering comes afterwards: Amy, p00 to p29 and Zoe are
    // chosen first and then sorted. Sorting before the cut would have kept p30 and lost Zoe.
    EXPECT_EQ(snapshot.people[0].email, "amy@example.com");
    EXPECT_EQ(snapshot.people[0].name, QString("\u00e9").repeated(120));
    EXPECT_EQ(snapshot.people[1].email, "p00@example.com");
    EXPECT_EQ(snapshot.people[30].email, "p29@example.com");
    EXPECT_EQ(snapshot.people[31].email, "zoe@example.com");
    // The first entry for an address supplies the name; the later spelling does not replace it.
    EXPECT_EQ(snapshot.people[31].name, "Zo\u00eb");
    EXPECT_EQ(snapshot.people[31].observedAt, now);
    // The id is derived from the namespace and the normalised address, so the same person keeps
    // the same id from one snapshot to the next.
    EXPECT_EQ(snapshot.people[31].id,
              MeetingContextPolicy::identifier(uuidText(MeetingContextPolicy::namespaceID(binding)) + ":person:zoe@example.com"));
    // People beyond the limit of 32 are not counted here; the count covers those dropped to fit
    // the prompt.
    EXPECT_EQ(snapshot.omittedPeople, 0);
    // The 33rd address got no person, yet a fact about it applies.
    EXPECT_EQ(snapshot.facts.size(), 1u);
}

TEST(MeetingContextSnapshotAssembly, AFactAppliesWhenCurrentCertainShownAndAboutThisMeeting)
{
    // Takes the fact by value, so each case edits its own copy.
    const auto changed = [](MeetingContextFact fact, std::function<void(MeetingContextFact&)> change) {
        change(fact);
        return fact;
    };
    // A saved purpose is held to stricter rules than other facts: the cases below reject
    // confidence 0.99, a missing end and calendar evidence, though 0.75 or no end is fine for a
    // fact about the user.
    const auto preference = [](std::function<void(MeetingContextFact&)> change) {
        auto fact = MeetingPreparationPreference::fact(PrepPurpose::retrospective, meeting(), binding, now - 10);
        change(fact);
        return fact;
    };
    // Cases come in pairs around each boundary. An end equal to now has already passed, while 0.75
    // is still certain enough. Project keys must match whole neighbouring words of the title after
    // folding, and a key that folds to no words matches nothing instead of everything.
    struct Case {
        const char* name;
        MeetingContextFact fact;
        bool applies;
    } cases[] = {
        {"about the user", userFact("a"), true},
        {"uncertain", changed(userFact("a"), [](auto& f) { f.status = MeetingContextFactStatus::uncertain; }), false},
        {"confidence 0.74", changed(userFact("a"), [](auto& f) { f.confidence = 0.74; }), false},
        {"confidence 0.75", changed(userFact("a"), [](auto& f) { f.confidence = 0.75; }), true},
        {"valid until now", changed(userFact("a"), [](auto& f) { f.validUntil = now; }), false},
        {"valid until later", changed(userFact("a"), [](auto& f) { f.validUntil = now + 1; }), true},
        {"only generated evidence", changed(userFact("a"), [](auto& f) { f.evidence[0].source = Source::generated; }), false},
        {"only evidence from later", userFact("a", now + 1), false},
        {"an attendee", factAbout(MeetingContextSubject::person, " ADA@example.com"), true},
        {"someone else", factAbout(MeetingContextSubject::person, "bob@example.com"), false},
        {"the title's words", factAbout(MeetingContextSubject::project, "Q3 planning"), true},
        {"accents and case folded", factAbout(MeetingContextSubject::project, "PLANNING cafe"), true},
        {"not whole words", factAbout(MeetingContextSubject::project, "Q3 plan"), false},
        {"punctuation only", factAbout(MeetingContextSubject::project, " -:- "), false},
        {"the series", factAbout(MeetingContextSubject::series, "series-1"), true},
        {"another series", factAbout(MeetingContextSubject::series, "series-2"), false},
        {"the occurrence", factAbout(MeetingContextSubject::occurrence, MeetingContextPolicy::occurrenceKey(meeting(), binding)), true},
        {"another occurrence", factAbout(MeetingContextSubject::occurrence, MeetingContextPolicy::occurrenceKey(meeting(), "other")), false},
        {"saved purpose", preference([](auto&) {}), true},
        {"saved purpose at 0.99", preference([](auto& f) { f.confidence = 0.99; }), false},
        {"saved purpose without end", preference([](auto& f) { f.validUntil.reset(); }), false},
        {"saved purpose from the calendar", preference([](auto& f) { f.evidence[0].source = Source::calendar; }), false},
    };
    for (const auto& c : cases) {
        // The event has a guest while the occurrence key and the saved purpose were made from a
        // meeting without guests; they still apply, so the guest list plays no part in identifying
        // an occurrence.
        const auto snapshot = assembled({.facts = {c.fact}}, meeting({attendee("ada@example.com")}));
        EXPECT_EQ(snapshot.facts.size(), c.applies ? 1u : 0u) << c.name;
        // What does not apply is not counted as left out either.
        EXPECT_EQ(snapshot.omitted, 0) << c.name;
    }

    // The key equals the start of this title but ends inside its last word, so a plain prefix
    // comparison would wrongly accept it.
    const auto project = assembled({.facts = {factAbout(MeetingContextSubject::project, "Q3 planning")}},
                                   Event{.id = "e", .title = "Q3 planningreview", .start = now, .end = now + 1});
    EXPECT_TRUE(project.facts.empty());
}

TEST(MeetingContextSnapshotAssembly, ShowsOnlyEvidenceThatMayBeShown)
{
    auto fact = userFact("a");
    // Generated evidence is removed even though its time is acceptable, and the connector evidence
    // below is removed for being one second in the future. Evidence observed exactly now stays,
    // and the remaining pieces keep their order.
    fact.evidence.push_back(MeetingContextEvidence::make(Source::generated, "Guess", now - 1));
    fact.evidence.push_back(MeetingContextEvidence::make(Source::calendar, "Invite", now));
    fact.evidence.push_back(MeetingContextEvidence::make(Source::connector, "Later", now + 1));
    const auto snapshot = assembled({.facts = {fact}});
    ASSERT_EQ(snapshot.facts.size(), 1u);
    ASSERT_EQ(snapshot.facts[0].evidence.size(), 2u);
    EXPECT_EQ(snapshot.facts[0].evidence[0].locator, "Explicit user entry");
    EXPECT_EQ(snapshot.facts[0].evidence[1].locator, "Invite");
}

TEST(MeetingContextSnapshotAssembly, OrdersAndSelectsFactsWithinTheirLimits)
{
    // The oldest fact of all, yet expected first: a saved purpose goes ahead of everything else
    // whatever its age.
    auto preference = MeetingPreparationPreference::fact(PrepPurpose::pitch, meeting(), binding, now - 500);
    preference.value = "pitch";
    auto older = factAbout(MeetingContextSubject::series, "series-1");
    older.value = "older series";
    older.evidence[0].observedAt = now - 300;
    auto newer = factAbout(MeetingContextSubject::series, "series-1");
    newer.value = "newer series";
    auto calendarOnly = factAbout(MeetingContextSubject::series, "series-1", Source::calendar);
    calendarOnly.value = "from the calendar";
    const auto mine = userFact("about me", now - 1);
    // The expected order shows which rule outranks which. The calendar fact comes last although it
    // is about the series, so source counts before subject. The user fact is the most recent, at
    // now - 1, yet follows both series facts, so subject counts before age. Age decides only
    // between the two series facts.
    EXPECT_EQ(valuesOf(assembled({.facts = {calendarOnly, mine, older, newer, preference}})),
              (std::vector<QString>{"pitch", "newer series", "older series", "about me", "from the calendar"}));

    // Equal in every rule: by id text.
    auto a = userFact("a", now - 5);
    auto b = userFact("b", now - 5);
    // The ids are not known in advance, so the values are swapped when needed to give "a" to the
    // smaller id. Without this the expected order would hold only on some runs.
    if (uuidText(a.id) > uuidText(b.id))
        std::swap(a.value, b.value);
    // The facts go in as b, a, so merely keeping the input order would not pass.
    EXPECT_EQ(valuesOf(assembled({.facts = {b, a}})), (std::vector<QString>{"a", "b"}));

    // Thirteen small facts: twelve fit.
    std::vector<MeetingContextFact> thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen.push_back(userFact(QString::number(i)));
    const auto twelve = assembled({.facts = thirteen});
    EXPECT_EQ(twelve.facts.size(), 12u);
    EXPECT_EQ(twelve.omitted, 1);

    // 6,000 bytes of facts in their stored form: each of the five first
    // takes 1,016 bytes, the sixth 1,116 is skipped, and a later one of 920
    // still fits exactly.
    const auto sized = [](int valueBytes, double age) { return userFact(QString("x").repeated(valueBytes), now - age); };
    // Five facts use 5080 bytes. The sixth would reach 6196 and is skipped without ending the
    // search. A last value of 604 takes 920 and reaches exactly 6000; 605 reaches 6001 and is left
    // out too.
    for (const auto& [lastValue, fits] : {std::pair{604, true}, std::pair{605, false}}) {
        const auto fitted = assembled({.facts = {sized(700, 200), sized(700, 201), sized(700, 202), sized(700, 203), sized(700, 204),
                                                 sized(800, 205), sized(lastValue, 300)}});
        EXPECT_EQ(fitted.facts.size(), fits ? 6u : 5u) << lastValue;
        EXPECT_EQ(fitted.omitted, fits ? 1 : 2) << lastValue;
    }
}

TEST(MeetingContextSnapshotAssembly, ConflictingPreferencesGiveNoneAndRepeatedOnesGiveTheFirst)
{
    const auto saved = [](PrepPurpose purpose, double age) { return MeetingPreparationPreference::fact(purpose, meeting(), binding, now - age); };
    // When saved purposes disagree, neither wins, not even the more recent one. Both count as
    // omitted, since each would have applied by itself.
    const auto conflicting = assembled({.facts = {saved(PrepPurpose::pitch, 10), saved(PrepPurpose::retrospective, 20), userFact("a")}});
    EXPECT_EQ(valuesOf(conflicting), (std::vector<QString>{"a"}));
    EXPECT_EQ(conflicting.omitted, 2);

    const auto first = saved(PrepPurpose::pitch, 10);
    // The more recent fact is passed second, so the result depends on the ordering by age and not
    // on the input order.
    const auto repeated = assembled({.facts = {saved(PrepPurpose::pitch, 20), first}});
    ASSERT_EQ(repeated.facts.size(), 1u);
    EXPECT_EQ(repeated.facts[0].id, first.id); // the most recent comes first
    EXPECT_EQ(repeated.omitted, 1);
}

TEST(MeetingContextSnapshotAssembly, FitsThePromptByDroppingTheLastPeopleThenTheLastFacts)
{
    QList<Attendee> attendees;
    // Guests are listed from p31 down to p00, so the check on the last remaining address shows
    // that people are sorted before any are dropped. Each name takes 120 times 4 bytes, and 32
    // names come to 15360 bytes, nearly the whole prompt limit of 16384.
    for (int i = 31; i >= 0; --i)
        attendees.push_back(attendee(QStringLiteral("p%1@example.com").arg(i, 2, 10, QLatin1Char('0')), QString("\U0001F600").repeated(120)));
    std::vector<MeetingContextFact> facts;
    for (int i = 0; i < 12; ++i)
        facts.push_back(userFact(QString::number(i).repeated(100), now - 100 - i));
    const MeetingContextKnowledge knowledge{.facts = facts};

    const auto trimmed = assembled(knowledge, meeting(attendees));
    ASSERT_GT(trimmed.omittedPeople, 0);
    EXPECT_EQ(trimmed.people.size() + std::size_t(trimmed.omittedPeople), 32u);
    // If n people remain they must be p00 to p(n - 1), so the last address follows from the count.
    EXPECT_EQ(trimmed.people.back().email, QStringLiteral("p%1@example.com").arg(trimmed.people.size() - 1, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(trimmed.facts.size(), 12u);
    ASSERT_TRUE(trimmed.promptData());
    // Shows that no more was dropped than needed. The repeated person stands in for the next one,
    // as addresses, names and ids all have equal lengths, and the count is lowered because its
    // digits are part of the prompt too.
    auto oneMore = trimmed;
    oneMore.people.push_back(trimmed.people.back());
    oneMore.omittedPeople -= 1;
    EXPECT_EQ(oneMore.promptData().error(), MeetingContextError::budget);

    // An id of escapes leaves room for some facts only once every person is gone.
    auto crowded = meeting(attendees);
    // 2000 characters stay below the refused length of 2049 bytes but take 12000 bytes once
    // escaped, which leaves 4384 of 16384 for everything else.
    crowded.id = QString("\x01").repeated(2000);
    const auto factsDropped = assembled(knowledge, crowded);
    EXPECT_TRUE(factsDropped.people.empty());
    EXPECT_EQ(factsDropped.omittedPeople, 32);
    // Some facts must remain and some must be gone; otherwise the comparisons below would not show
    // where the cut was made.
    ASSERT_GT(factsDropped.facts.size(), 0u);
    ASSERT_LT(factsDropped.facts.size(), 12u);
    EXPECT_EQ(factsDropped.omitted, 12 - int(factsDropped.facts.size()));
    EXPECT_EQ(factsDropped.facts.back().value, facts[factsDropped.facts.size() - 1].value);
    // Puts back the very next fact and corrects the count, to show that the cut stopped as soon as
    // the prompt fitted.
    auto oneMoreFact = factsDropped;
    oneMoreFact.facts.push_back(facts[factsDropped.facts.size()]);
    oneMoreFact.omitted -= 1;
    EXPECT_FALSE(oneMoreFact.promptData());

    // A title too long to show even alone: one character may hold many marks.
    auto unshowable = meeting();
    // Each visible character is one letter with 70 marks of two bytes, 141 bytes in all. Even cut
    // to 240 characters the title needs 33840 bytes, so dropping people and facts cannot help and
    // the assembly fails.
    unshowable.title = QString("a" + QString("\u0301").repeated(70)).repeated(300);
    const auto refused = MeetingContextPolicy::snapshot({}, unshowable, binding, now);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), MeetingContextError::budget);
}

TEST(MeetingContextSnapshotAssembly, TwoAssembliesDifferOnlyInTheirId)
{
    const MeetingContextKnowledge knowledge{.profile = {.name = "Ada"}, .facts = {userFact("a"), factAbout(MeetingContextSubject::series, "series-1")}};
    auto event = meeting({attendee("b@example.com"), attendee("a@example.com")});
    // Longer than the 240 characters kept, so the comparison also covers a shortened title.
    event.title = QString("t").repeated(300);
    auto first = assembled(knowledge, event);
    const auto second = assembled(knowledge, event);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.title, QString("t").repeated(240));
    EXPECT_EQ(first.namespaceID, MeetingContextPolicy::namespaceID(binding));
    EXPECT_EQ(first.contextDomain, MeetingContextDomain::work);
    EXPECT_EQ(first.createdAt, now);
    EXPECT_EQ(first.seriesID, "series-1");
    // Levels the one expected difference, so the comparison of whole snapshots catches any other
    // field that varies between runs.
    first.id = second.id;
    EXPECT_EQ(first, second);
}
