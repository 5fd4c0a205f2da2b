/*
 * Checks the life of a LocalHistoryItem: make() copies the scope, cuts the text and works out the
 * expiry, setStatus() then records changes, and the JSON form must bring the same item back. The
 * note() helper supplies a follow-up that single tests vary by kind, pinning or retention days.
 */
#include "AdaptivePrep/LocalHistoryItem.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

const AdaptiveScope scope{.workspaceID = QUuid("{11111111-2222-4333-8444-555555555555}"),
                          .calendarBinding = "work",
                          .occurrenceID = "occ-1",
                          .seriesID = "s-1",
                          .participants = {"a@x", "b@x"},
                          .start = Instant{100}};

// The source id is random, so two calls never give equal items. Tests that compare must keep and
// copy one item.
LocalHistoryItem note(HistoryKind kind = HistoryKind::followup, bool pinned = false, int days = 7)
{
    return LocalHistoryItem::make(scope, kind, "Send the deck to https://example.com/deck", Instant{1000}, days, pinned,
                                  {"profile-a"}, {QUuid::createUuid()});
}

} // namespace

TEST(LocalHistoryItem, CreationCopiesTheScopeAndSetsRetention)
{
    const auto item = note();
    EXPECT_EQ(item.workspaceID, scope.workspaceID);
    EXPECT_EQ(item.seriesID, scope.seriesID);
    EXPECT_EQ(item.participants, scope.participants);
    // Seven days of 86,400 seconds are 604,800, counted from the evidence date.
    EXPECT_EQ(item.expiresAt, Instant{1000 + 604800});
    EXPECT_EQ(item.createdAt, item.evidenceDate);
    EXPECT_EQ(item.state, FollowupState::unknown);
    EXPECT_TRUE(item.statusEvents.empty());
    EXPECT_NE(item.id, item.revisionID);

    // Pinning drops the expiry even though seven days were passed in. Zero days is no special
    // case: the item expires at its evidence date.
    EXPECT_EQ(note(HistoryKind::followup, true).expiresAt, std::nullopt);
    EXPECT_EQ(note(HistoryKind::outcome, false, 0).expiresAt, Instant{1000});

    // Provenance follows from the kind alone: prompts and artifacts count as generated, feedback
    // and legacy items as written by the user.
    struct Case {
        HistoryKind kind;
        const char* provenance;
    } cases[] = {{HistoryKind::prompt, "generated_history"}, {HistoryKind::artifact, "generated_history"},
                 {HistoryKind::feedback, "user_authored"},   {HistoryKind::legacy, "user_authored"}};
    for (const auto& c : cases)
        EXPECT_EQ(note(c.kind).provenance, c.provenance);
}

TEST(LocalHistoryItem, TextIsCutAtEightThousandCharacters)
{
    // One visible character built from 18 bytes. The limit counts such characters whole, so 7999
    // letters plus this one is exactly 8000 and stays, while a following y is cut.
    const QString family = QString::fromUtf8("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7");
    struct Case {
        QString text;
        QString stored;
    } cases[] = {
        {QString(8001, 'x'), QString(8000, 'x')},
        {QString(7999, 'x') + family, QString(7999, 'x') + family},
        {QString(7999, 'x') + family + "y", QString(7999, 'x') + family},
        {"  padded  ", "  padded  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalHistoryItem::make(scope, HistoryKind::outcome, c.text, Instant{0}, 1, false, {}, {}).text, c.stored);
}

TEST(LocalHistoryItem, StatusChangesAppendEventsAndRenewTheRevision)
{
    auto item = note();
    const auto first = item.revisionID;
    item.setStatus(FollowupState::done, Instant{2000});
    const auto second = item.revisionID;
    // Setting the same state again is not ignored: it adds a second event and draws a new revision
    // id.
    item.setStatus(FollowupState::done, Instant{3000});
    EXPECT_EQ(item.state, FollowupState::done);
    ASSERT_EQ(item.statusEvents.size(), 2u);
    EXPECT_EQ(item.statusEvents[1], (FollowupStatusEvent{FollowupState::done, Instant{3000}, "user"}));
    EXPECT_NE(first, second);
    EXPECT_NE(second, item.revisionID);

    // The two events differ only in date, so exchanging the dates is the same as reversing the
    // list. Equality must notice the order.
    auto swapped = item;
    swapped.statusEvents[0].date = Instant{3000};
    swapped.statusEvents[1].date = Instant{2000};
    EXPECT_NE(swapped, item);
}

TEST(LocalHistoryItem, JsonRoundTripsAndRefusesMissingOrUnknownValues)
{
    // A pinned item has no expiry, and the encoder leaves the key out instead of writing null.
    auto item = note(HistoryKind::followup, true);
    // The quarter second shows that fractions of a second survive encoding.
    item.setStatus(FollowupState::open, Instant{1500.25});
    const auto bytes = json::encode(item).value();
    EXPECT_EQ(bytes.find("expiresAt"), std::string::npos);
    const auto decoded = json::decode<LocalHistoryItem>(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, item);
    EXPECT_EQ(json::encode(*decoded).value(), bytes);

    auto value = json::toValue(item);
    // The series is optional, so a missing key reads as no series. The keys in the loop below are
    // required, lists included, and their absence is an error.
    value.erase("seriesID");
    EXPECT_EQ(json::fromValue<LocalHistoryItem>(value).value().seriesID, std::nullopt);
    for (const char* key : {"discussed", "kind", "statusEvents", "eligibleProfiles", "participants"}) {
        auto missing = json::toValue(item);
        missing.erase(key);
        const auto result = json::fromValue<LocalHistoryItem>(missing);
        ASSERT_FALSE(result) << key;
        EXPECT_EQ(result.error().kind, json::DecodeError::Kind::MissingKey) << key;
    }
    auto badState = json::toValue(item);
    badState["state"] = "closed";
    EXPECT_FALSE(json::fromValue<LocalHistoryItem>(badState));
    auto badEvent = json::toValue(item);
    badEvent["statusEvents"][0].erase("actor");
    // The error path carries the list index, which points to the exact event that failed.
    EXPECT_EQ(json::fromValue<LocalHistoryItem>(badEvent).error().path, "statusEvents[0].actor");
}
