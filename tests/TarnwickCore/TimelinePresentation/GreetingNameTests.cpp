/*
 * Pins how the name in the greeting is found and which sources may supply it. ownerIdentity
 * reduces calendars and events to one address under one binding, and its key then ties together
 * attempts, inferred names and saved facts. mayInfer and decide settle whether a model may be
 * asked, pendingFact and acceptedFact describe what is recorded, and choose ranks the names at
 * hand. The name rule and the binding lookup are passed in as functions, so the tests supply
 * simple ones.
 */
#include "TimelinePresentation/GreetingName.h"

#include "MeetingBriefs/MeetingContextPolicy.h"

#include "PresentationFixtures.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A stand-in for the full-name rule: the first word, when it is letters only.
std::optional<QString> firstWord(const QString& text)
{
    // Skipping empty parts keeps leading spaces from producing an empty first word: "  Jane Doe"
    // gives "Jane".
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Blank text leaves an empty list, on which front() must not be called.
    if (words.isEmpty())
        return std::nullopt;
    for (const QChar c : words.front()) {
        // Marks are let through so that an accent stored as its own code unit, such as e followed
        // by U+0301, does not spoil a name.
        if (!c.isLetter() && !c.isMark())
            return std::nullopt;
    }
    return words.front();
}

// Passing {} for the account means the calendar has none, as with a local one.
CalendarInfo calendar(const QString& id, std::optional<QString> account)
{
    return {.id = id, .title = id, .accountID = account};
}

// The entry is marked as the current user. The tests below show that this mark alone is not always
// enough.
Attendee me(const QString& email, const QString& name = QStringLiteral("Jane Doe"))
{
    return {.name = name, .email = email, .isCurrentUser = true};
}

Event withAttendees(const QString& calendarID, QList<Attendee> attendees)
{
    Event event = timed("e-" + calendarID, monday(9), monday(10));
    event.calendarID = calendarID;
    event.attendees = std::move(attendees);
    return event;
}

// Gives "work" the binding "binding-work", while ids that start with "unbound" get none.
const GreetingName::CalendarBinding bindingByID = [](const CalendarInfo& calendar) -> std::optional<QString> {
    if (calendar.id.startsWith("unbound"))
        return std::nullopt;
    return "binding-" + calendar.id;
};

} // namespace

TEST(GreetingName, GoogleProfileNeedsExactlyOneAccount)
{
    Settings settings;
    settings.calendarSource = "google";
    settings.roles = {{"google:a", CalendarRole::meeting}, {"google:b", CalendarRole::context},
        {"google:c", CalendarRole::disabled}};
    // The third calendar has another account, but its role is disabled, so it does not count. The
    // context calendar does count, as the next change shows.
    const std::vector<CalendarInfo> sameAccount{calendar("google:a", "jane@example.com"),
        calendar("google:b", "jane@example.com"), calendar("google:c", "other@example.com")};
    EXPECT_EQ(GreetingName::profileAccount(settings, false, sameAccount), "jane@example.com");
    EXPECT_FALSE(GreetingName::profileAccount(settings, true, sameAccount)) << "never in demo mode";

    // Now the meeting and context calendars disagree. Two accounts give no answer rather than the
    // first one.
    std::vector<CalendarInfo> twoAccounts = sameAccount;
    twoAccounts[1].accountID = "work@example.com";
    EXPECT_FALSE(GreetingName::profileAccount(settings, false, twoAccounts));

    settings.calendarSource = "apple";
    EXPECT_FALSE(GreetingName::profileAccount(settings, false, sameAccount));
}

TEST(GreetingName, AttendeeNameKeepsOnlyTheAccountsOwnEntryOnGoogle)
{
    const CalendarRoles roles{{"google:a", CalendarRole::meeting}, {"local", CalendarRole::meeting}};
    const std::vector<CalendarInfo> calendars{calendar("google:a", "jane@example.com"), calendar("local", {})};
    // A delegate's entry marked as the user on the Google calendar does not count.
    EXPECT_FALSE(GreetingName::attendeeName({withAttendees("google:a", {me("boss@example.com", "Bob Boss")})},
        calendars, roles));
    // The address is compared without regard to case, and the full name "Jane Doe" is cut to its
    // first part.
    EXPECT_EQ(GreetingName::attendeeName({withAttendees("google:a", {me("JANE@example.com")})}, calendars, roles),
        "Jane");
    // This calendar has no account to compare with, so the mark as current user suffices.
    EXPECT_EQ(GreetingName::attendeeName({withAttendees("local", {me("anything@example.com")})}, calendars, roles),
        "Jane");
    EXPECT_FALSE(GreetingName::attendeeName({withAttendees("off", {me("jane@example.com")})}, calendars, roles))
        << "a calendar without a role is not enabled";
}

TEST(GreetingName, OwnerIdentity)
{
    Settings settings;
    settings.calendarSource = "apple";
    settings.roles = {{"work", CalendarRole::meeting}, {"home", CalendarRole::meeting}, {"unbound", CalendarRole::meeting}};
    const std::vector<CalendarInfo> calendars{calendar("work", {}), calendar("home", {}), calendar("unbound", {})};

    // The room is also marked as the user. If resources were not skipped, its address would be a
    // second owner and the result would be empty.
    Attendee room = me("room@example.com");
    room.isResource = true;
    // Of the three marked entries one is left: the room is a resource and the last calendar has no
    // binding. The address that remains is trimmed and lowercased before it goes into the key.
    const auto owner = GreetingName::ownerIdentity(settings, calendars,
        {withAttendees("work", {me("  Jane.Doe@Example.COM \n"), room}), withAttendees("unbound", {me("x@example.com")})},
        bindingByID);
    ASSERT_TRUE(owner);
    EXPECT_EQ(*owner, (GreetingName::OwnerIdentity{.email = "jane.doe@example.com", .binding = "binding-work",
                          .key = "binding-work|jane.doe@example.com"}));

    EXPECT_FALSE(GreetingName::ownerIdentity(settings, calendars,
        {withAttendees("work", {me("jane@example.com")}), withAttendees("home", {me("jane@example.com")})}, bindingByID))
        << "one address under two bindings is two owners";

    // With Google as the source the address comes from the calendar's account, so no events are
    // needed.
    settings.calendarSource = "google";
    const std::vector<CalendarInfo> google{calendar("work", "Jane@Example.com")};
    EXPECT_EQ(GreetingName::ownerIdentity(settings, google, {}, bindingByID)->email, "jane@example.com");

    struct Case {
        QString email;
        bool owner;
    };
    // The long cases sit on the length limit: "@example.com" has 12 characters, so 242 + 12 = 254
    // is accepted and 243 + 12 = 255 is not.
    const Case cases[] = {
        {"jane@example.com", true}, {"j+tag%x@mail.example.org", true}, {"jane@example.c", false},
        {"jane@localhost", false}, {".jane@example.com", false}, {QString(242, 'a') + "@example.com", true},
        {QString(243, 'a') + "@example.com", false},
    };
    // On failure the length is printed, which tells the two long addresses apart.
    for (const Case& c : cases)
        EXPECT_EQ(GreetingName::isOwnerAddress(c.email), c.owner) << c.email.size();
}

TEST(GreetingName, AcceptedGivenNames)
{
    // The part before the @ starts with "jane" and then a dot, so "Jane" fits, "Janet" runs past
    // it and "Doe" is not at the start.
    const QString email = "jane.doe+work@example.com";
    struct Case {
        std::optional<QString> candidate;
        QString email;
        std::optional<QString> expected;
    };
    // Matching the start of the address is necessary but not sufficient: "Team" and "J" both match
    // and are refused, as is a name of 61 characters. For "Jane Doe" firstWord would return
    // "Jane", so the refusal shows that a candidate of several words is not shortened to fit.
    const Case cases[] = {
        {"Jane", email, "Jane"},
        {QStringLiteral(" Jané \n"), email, QStringLiteral("Jané")},
        {"Doe", email, std::nullopt},
        {"Janet", email, std::nullopt},
        {"Jane Doe", email, std::nullopt},
        {"Team", "team.lead@example.com", std::nullopt},
        {"J", "j@example.com", std::nullopt},
        {QString(60, 'a'), QString(60, 'a') + "@example.com", QString(60, 'a')},
        {QString(61, 'a'), QString(61, 'a') + "@example.com", std::nullopt},
        {std::nullopt, email, std::nullopt},
        {"Jane", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GreetingName::acceptedGivenName(c.candidate, c.email, firstWord), c.expected)
            << c.candidate.value_or("<none>").toStdString();
}

TEST(GreetingName, ChoiceOrderAndInferenceGate)
{
    const GreetingName::OwnerIdentity owner{.email = "jane@example.com", .binding = "b", .key = "b|jane@example.com"};
    // Every source is filled with a different name. Removing the current winner step by step then
    // reveals the order: Google profile, attendee, inferred name, local profile.
    GreetingName::Sources sources{.googleProfile = "Janie", .attendee = "Jane", .localMeetingContextEnabled = true,
        .owner = owner, .inferred = GreetingName::InferredName{.key = owner.key, .name = "Jay"}, .localProfile = "J"};
    EXPECT_EQ(GreetingName::choose(sources), "Janie");
    sources.googleProfile.reset();
    EXPECT_EQ(GreetingName::choose(sources), "Jane");
    sources.attendee.reset();
    EXPECT_EQ(GreetingName::choose(sources), "Jay");
    sources.localMeetingContextEnabled = false;
    EXPECT_EQ(GreetingName::choose(sources), "J") << "an inferred name needs the local meeting context";
    sources.localMeetingContextEnabled = true;
    // An inferred name counts only while its key equals the current owner's key, so a name left
    // from another account is passed over.
    sources.inferred->key = "b|other@example.com";
    EXPECT_EQ(GreetingName::choose(sources), "J") << "the name of another owner";

    // The conditions that must hold are set here and the rest stay at their defaults. Each closer
    // below then changes one thing.
    const GreetingName::InferenceGate open{.morningPreparationEnabled = true, .localMeetingContextEnabled = true,
        .owner = owner};
    EXPECT_TRUE(GreetingName::mayInfer(open));
    // The last closer records the owner's key as already attempted, which limits inference to one
    // attempt per owner.
    const std::vector<std::function<void(GreetingName::InferenceGate&)>> closers{
        [](auto& g) { g.preparingForUpdate = true; }, [](auto& g) { g.stopped = true; },
        [](auto& g) { g.demo = true; }, [](auto& g) { g.checkRun = true; },
        [](auto& g) { g.morningPreparationEnabled = false; }, [](auto& g) { g.localMeetingContextEnabled = false; },
        [](auto& g) { g.hasProfileName = true; }, [](auto& g) { g.hasAttendeeName = true; },
        [](auto& g) { g.owner.reset(); }, [&](auto& g) { g.attempts.insert(owner.key); }};
    for (std::size_t i = 0; i < closers.size(); ++i) {
        // A fresh copy for each closer; with a shared gate the first change would keep it closed
        // and the later ones would prove nothing.
        GreetingName::InferenceGate gate = open;
        closers[i](gate);
        EXPECT_FALSE(GreetingName::mayInfer(gate)) << i;
    }
    // The fact key is the owner's key, a bar and the predicate, so different owners get different
    // facts.
    EXPECT_EQ(GreetingName::factKey(owner.key), "b|jane@example.com|greeting.givenName.email.v1");
}

TEST(GreetingName, InferenceAsksTheModelOnlyWithoutAnySavedOutcome)
{
    using GreetingName::InferenceStep;
    const GreetingName::OwnerIdentity owner{.email = "jane.doe@example.com", .binding = "b", .key = "b|jane.doe@example.com"};
    const MeetingContextFact pending = GreetingName::pendingFact(owner, Instant::fromUnixSeconds(1741597200));
    // Puts an unrelated fact about the user first, so decide has to find the right one instead of
    // taking the first entry. The second is a copy of the pending fact with only value and status
    // replaced.
    const auto withFact = [&](QString value, MeetingContextFactStatus status) {
        MeetingContextFact fact = pending;
        fact.value = std::move(value);
        fact.status = status;
        return MeetingContextKnowledge{.facts = {MeetingContextFact::explicitEntry(MeetingContextSubject::user, {}, "role", "x",
                                                     Instant::fromUnixSeconds(0), std::nullopt),
            fact}};
    };
    // Combines a rejected fact, which alone would end the search, with a profile name, to show
    // that the profile name is looked at first.
    MeetingContextKnowledge named = withFact("No name resolved", MeetingContextFactStatus::rejected);
    named.profile.name = "Jane Doe";
    const GreetingName::InferenceDecision useJane{.step = InferenceStep::useName, .name = "Jane"};
    // An expected {} is the default decision: no name to use and no model call.
    struct Case {
        const char* label;
        MeetingContextKnowledge saved;
        bool model;
        GreetingName::InferenceDecision expected;
    } cases[] = {
        {"a saved profile name needs no model and no fact", named, true, useJane},
        {"the pending fact of an earlier run stops the search", withFact("No name resolved", MeetingContextFactStatus::rejected),
            true, {}},
        {"an uncertain name", withFact("Jane", MeetingContextFactStatus::uncertain), true, useJane},
        {"an active name", withFact("Jane", MeetingContextFactStatus::active), true, useJane},
        {"a superseded name is not used and still ends the search", withFact("Jane", MeetingContextFactStatus::superseded), true,
            {}},
        {"a name not at the start of the address", withFact("Doe", MeetingContextFactStatus::uncertain), true, {}},
        {"nothing saved: the model is asked", {}, true, {.step = InferenceStep::askModel}},
        {"no model here: nothing asked, no fact written", {}, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GreetingName::decide(c.saved, owner, c.model, firstWord), c.expected) << c.label;
}

TEST(GreetingName, ThePendingFactAndItsAcceptedForm)
{
    const GreetingName::OwnerIdentity owner{.email = "jane@example.com", .binding = "b", .key = "b|jane@example.com"};
    const Instant now = Instant::fromUnixSeconds(1741597200);
    const MeetingContextFact pending = GreetingName::pendingFact(owner, now);
    // The id is derived from the fact key, so it can be worked out again from the owner alone.
    EXPECT_EQ(pending.id, MeetingContextPolicy::identifier("b|jane@example.com|greeting.givenName.email.v1"));
    EXPECT_EQ(pending.id, GreetingName::pendingFact(owner, now).id) << "the same owner always meets the same fact";
    EXPECT_EQ(pending.subject, MeetingContextSubject::user);
    EXPECT_EQ(pending.subjectKey, "jane@example.com");
    EXPECT_EQ(pending.predicate, "greeting.givenName.email.v1");
    // The pending fact already reads as a failed search. If it is saved and no name follows,
    // decide finds it and does not ask the model again.
    EXPECT_EQ(pending.value, "No name resolved");
    EXPECT_EQ(pending.confidence, 0);
    EXPECT_EQ(pending.status, MeetingContextFactStatus::rejected);
    EXPECT_FALSE(pending.validUntil);
    ASSERT_EQ(pending.evidence.size(), 1U);
    EXPECT_EQ(pending.evidence[0].source, MeetingContextEvidence::Source::generated);
    EXPECT_EQ(pending.evidence[0].locator, "On-device name inference from account email; unverified");
    EXPECT_EQ(pending.evidence[0].observedAt, now);
    // A rejected fact with confidence 0 still has to pass validation.
    EXPECT_TRUE(pending.validated().hasValue());

    // An accepted name becomes uncertain, not active, because it is inferred; decide takes either
    // status as usable.
    const MeetingContextFact accepted = GreetingName::acceptedFact(pending, "Jane");
    EXPECT_EQ(accepted.value, "Jane");
    EXPECT_EQ(accepted.status, MeetingContextFactStatus::uncertain);
    EXPECT_EQ(accepted.confidence, 0.9);
    EXPECT_NE(accepted.revision, pending.revision);
    // Puts back the four fields that acceptance changes and compares the whole fact. A change to
    // any other compared field would fail here without a check of its own.
    MeetingContextFact unchanged = accepted;
    unchanged.value = pending.value;
    unchanged.status = pending.status;
    unchanged.confidence = pending.confidence;
    unchanged.revision = pending.revision;
    EXPECT_EQ(unchanged, pending) << "id, subject, key, predicate, validity and evidence stay";
}
