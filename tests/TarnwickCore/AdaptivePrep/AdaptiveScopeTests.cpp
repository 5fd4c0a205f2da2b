#include "AdaptivePrep/AdaptiveScope.h"
#include "DomainModel/Event.h"

#include "TestSupport/AdaptiveFixtures.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::testing::workspace;

TEST(AdaptiveScope, PersonKeyComposesAndLowercasesWithoutTrimming)
{
    struct Case {
        QString input;
        QString expected;
    } cases[] = {
        {"Ana@Example.COM", "ana@example.com"},
        {" ana@example.com ", " ana@example.com "},
        // "e" followed by a combining acute accent composes to one "é".
        {QString::fromUtf8("Ren\x65\xcc\x81@example.com"), QString::fromUtf8("ren\xc3\xa9@example.com")},
        {QString::fromUtf8("\xc3\x89MILE@EXAMPLE.COM"), QString::fromUtf8("\xc3\xa9mile@example.com")},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdaptiveScope::person(c.input), c.expected) << c.input.toStdString();
}

namespace {

Attendee guest(const QString& id, std::optional<QString> email)
{
    return Attendee{.id = id, .name = id, .email = std::move(email)};
}

} // namespace

TEST(AdaptiveScope, ParticipantsAreSortedPersonKeysOfGuestsWithAnAddress)
{
    Event event{.id = "occ-1", .start = Instant{1000}};
    event.attendees = QList<Attendee>{
        guest("a", "Zoe@Example.com"),
        guest("room", std::nullopt),
        guest("b", "adam@example.com"),
        guest("c", "zoe@example.com"),
        guest("d", ""),
    };
    const auto scope = AdaptiveScope::make(workspace, "binding", event);
    EXPECT_EQ(scope.participants, (QStringList{"", "adam@example.com", "zoe@example.com", "zoe@example.com"}));
    EXPECT_EQ(scope.occurrenceID, "occ-1");
    EXPECT_EQ(scope.start, Instant{1000});
    EXPECT_EQ(scope.seriesID, std::nullopt);
}

TEST(AdaptiveScope, InstructionScopeNamesTheSeriesEvenWhenEmpty)
{
    AdaptiveScope scope{.occurrenceID = "occ-7"};
    EXPECT_EQ(scope.instructionScope(), "occurrence:occ-7");
    scope.seriesID = "";
    EXPECT_EQ(scope.instructionScope(), "series:");
    scope.seriesID = "s-1";
    EXPECT_EQ(scope.instructionScope(), "series:s-1");
}

TEST(AdaptiveScope, JsonOmitsAnAbsentSeriesAndRequiresTheRest)
{
    const AdaptiveScope scope{.workspaceID = workspace,
                              .calendarBinding = "work",
                              .occurrenceID = "occ/1",
                              .participants = {"b@x", "a@x"},
                              .start = Instant{12.5}};
    const auto bytes = json::encode(scope).value();
    EXPECT_EQ(bytes, R"({"workspaceID":"11111111-2222-4333-8444-555555555555","calendarBinding":"work","occurrenceID":"occ/1","participants":["b@x","a@x"],"start":12.5})");
    EXPECT_EQ(json::decode<AdaptiveScope>(bytes).value(), scope);
    auto withSeries = scope;
    withSeries.seriesID = "s";
    const auto seriesBytes = json::encode(withSeries).value();
    EXPECT_EQ(json::encode(json::decode<AdaptiveScope>(seriesBytes).value()).value(), seriesBytes);

    auto value = json::toValue(scope);
    value.erase("participants");
    const auto missing = json::fromValue<AdaptiveScope>(value);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, json::DecodeError::Kind::MissingKey);
    EXPECT_EQ(missing.error().path, "participants");
}

TEST(ConfirmedRelationship, MakingKeysThePersonButDecodingKeepsTheText)
{
    const auto made = ConfirmedRelationship::make(workspace, "Boss@Example.COM", PrepRelationship::my_manager,
                                                  Instant{5}, std::nullopt);
    EXPECT_EQ(made.personID, "boss@example.com");
    EXPECT_FALSE(made.id.isNull());
    const auto bytes = json::encode(made).value();
    EXPECT_EQ(bytes.find("validUntil"), std::string::npos);
    EXPECT_EQ(json::decode<ConfirmedRelationship>(bytes).value(), made);

    auto value = json::toValue(made);
    value["personID"] = "Boss@Example.COM";
    value["validUntil"] = 9.0;
    const auto decoded = json::fromValue<ConfirmedRelationship>(value).value();
    EXPECT_EQ(decoded.personID, "Boss@Example.COM");
    EXPECT_EQ(decoded.validUntil, Instant{9});
    EXPECT_EQ(json::encode(decoded).value(), json::serialize(value).value());
    value["role"] = "boss";
    EXPECT_FALSE(json::fromValue<ConfirmedRelationship>(value));
}

TEST(RecipeAssignment, RoundTripsAndRequiresBothKeys)
{
    const RecipeAssignment assignment{.scopeID = "series:s-1", .recipeID = "team-sync"};
    const auto bytes = json::encode(assignment).value();
    EXPECT_EQ(bytes, R"({"scopeID":"series:s-1","recipeID":"team-sync"})");
    EXPECT_EQ(json::decode<RecipeAssignment>(bytes).value(), assignment);
    EXPECT_FALSE(json::decode<RecipeAssignment>(R"({"scopeID":"series:s-1"})"));
}
