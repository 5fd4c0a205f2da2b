#include "MeetingBriefs/MeetingBriefRoleContext.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const QUuid roleWorkspace("{11111111-2222-4333-8444-555555555555}");
const Instant anaMeetingStart = Instant::fromUnixSeconds(1'770'000'000);

Attendee roleGuest(const char* name, std::optional<QString> email)
{
    return Attendee{.id = name, .name = name, .email = std::move(email)};
}

// A one-to-one with Ana; her address is written in mixed case, as sources do.
Event oneToOneWithAna()
{
    return Event{.id = "evt", .calendarID = "cal", .title = "Ana / me", .start = anaMeetingStart, .end = anaMeetingStart + 1800,
        .attendees = QList<Attendee>{roleGuest("Me", "me@corp.example"), roleGuest("Ana", "Ana@Corp.Example")}};
}

ConfirmedRelationship savedRole(const char* person, PrepRelationship role, Instant from = anaMeetingStart - 86400,
    std::optional<Instant> until = std::nullopt)
{
    return ConfirmedRelationship::make(roleWorkspace, person, role, from, until);
}

} // namespace

TEST(MeetingBriefRoleContext, OnlyOneSavedRoleForExactlyThisMeetingsPeopleApplies)
{
    const MeetingBriefRoleContext unknown;
    const MeetingBriefRoleContext directReport{.relationship = PrepRelationship::direct_report,
        .provenance = "explicit_saved_relationship", .personID = "ana@corp.example"};
    const Event event = oneToOneWithAna();
    const AdaptiveScope scope = AdaptiveScope::make(roleWorkspace, "binding", event);
    const auto with = [&](auto change) {
        AdaptiveScope changed = scope;
        change(changed);
        return changed;
    };
    Event threeGuests = event;
    threeGuests.attendees->push_back(roleGuest("Bo", "bo@corp.example"));
    Event anaWithoutAddress = event;
    (*anaWithoutAddress.attendees)[1].email.reset();

    struct Case {
        const char* what;
        Event event;
        AdaptiveScope scope;
        std::vector<ConfirmedRelationship> relationships;
        MeetingBriefRoleContext expected;
    } cases[] = {
        {"a saved direct report", event, scope, {savedRole("ana@corp.example", PrepRelationship::direct_report)}, directReport},
        {"the same role saved twice", event, scope,
            {savedRole("ana@corp.example", PrepRelationship::direct_report), savedRole("ANA@corp.example", PrepRelationship::direct_report)},
            directReport},
        {"valid from the very start", event, scope, {savedRole("ana@corp.example", PrepRelationship::direct_report, anaMeetingStart)},
            directReport},
        {"no relationship", event, scope, {}, unknown},
        {"valid until the very start", event, scope,
            {savedRole("ana@corp.example", PrepRelationship::direct_report, anaMeetingStart - 86400, anaMeetingStart)}, unknown},
        {"valid only after the start", event, scope,
            {savedRole("ana@corp.example", PrepRelationship::direct_report, anaMeetingStart + 1)}, unknown},
        {"two roles for one person", event, scope,
            {savedRole("ana@corp.example", PrepRelationship::peer), savedRole("ana@corp.example", PrepRelationship::my_manager)}, unknown},
        {"roles for both people", event, scope,
            {savedRole("ana@corp.example", PrepRelationship::peer), savedRole("me@corp.example", PrepRelationship::peer)}, unknown},
        {"a saved unknown", event, scope, {savedRole("ana@corp.example", PrepRelationship::unknown)}, unknown},
        {"another roleWorkspace", event, with([](AdaptiveScope& s) { s.workspaceID = QUuid::createUuid(); }),
            {savedRole("ana@corp.example", PrepRelationship::direct_report)}, unknown},
        {"a scope of another occurrence", event, with([](AdaptiveScope& s) { s.occurrenceID = "evt-2"; }),
            {savedRole("ana@corp.example", PrepRelationship::direct_report)}, unknown},
        {"a scope made before the meeting moved", event, with([](AdaptiveScope& s) { s.start = anaMeetingStart - 60; }),
            {savedRole("ana@corp.example", PrepRelationship::direct_report)}, unknown},
        {"a scope without calendar", event, with([](AdaptiveScope& s) { s.calendarBinding.clear(); }),
            {savedRole("ana@corp.example", PrepRelationship::direct_report)}, unknown},
        {"a scope whose participants were not normalised", event,
            with([](AdaptiveScope& s) { s.participants = {"Ana@Corp.Example", "me@corp.example"}; }),
            {savedRole("ana@corp.example", PrepRelationship::direct_report)}, unknown},
        {"a scope with one more participant than the addresses", anaWithoutAddress, scope,
            {savedRole("ana@corp.example", PrepRelationship::direct_report)}, unknown},
        {"three attendees", threeGuests, AdaptiveScope::make(roleWorkspace, "binding", threeGuests),
            {savedRole("ana@corp.example", PrepRelationship::direct_report)}, unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingBriefRoleContext::resolve(c.event, c.scope, c.relationships), c.expected) << c.what;
}

TEST(MeetingBriefRoleContext, PromptDataAndStoredForm)
{
    const MeetingBriefRoleContext peer{.relationship = PrepRelationship::peer,
        .provenance = "explicit_saved_relationship", .personID = "a/b@corp.example"};
    EXPECT_EQ(*peer.promptData(),
        R"({"personID":"a\/b@corp.example","provenance":"explicit_saved_relationship","relationship":"peer"})");
    EXPECT_EQ(*MeetingBriefRoleContext{}.promptData(), R"({"provenance":"unknown","relationship":"unknown"})");

    EXPECT_EQ(json::decode<MeetingBriefRoleContext>(*json::encode(peer)).value(), peer);
    EXPECT_EQ(json::decode<MeetingBriefRoleContext>(R"({"relationship":"unknown","provenance":"unknown"})").value(),
        MeetingBriefRoleContext{});
    EXPECT_FALSE(json::decode<MeetingBriefRoleContext>(R"({"relationship":"boss","provenance":"unknown"})"));
    EXPECT_FALSE(json::decode<MeetingBriefRoleContext>(R"({"relationship":"peer"})"));
}

TEST(MeetingBriefRoleContext, InstructionsAreTheFixedText)
{
    const QString& text = MeetingBriefRoleContext::instructions();
    EXPECT_EQ(text.toUtf8().size(), 524);
    EXPECT_EQ(text.count('\n'), 5);
    EXPECT_TRUE(text.endsWith("Never infer relationship from title, organizer or email domain."));
}
