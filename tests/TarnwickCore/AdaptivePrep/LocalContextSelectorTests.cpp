/*
 * Checks how LocalContextSelector picks past items for a packet: which ones are eligible, in what
 * order they are walked, and where the count and byte limits stop them. Tests build items from one
 * shared scope with item(), edit their fields, and pass them to select(), usually through
 * selectAll(). Eligible items that do not fit are counted in omitted, and the cutoff used comes
 * back in the packet. Invalidation along source ids and the packet's JSON form are covered as
 * well.
 */
#include "AdaptivePrep/LocalContextSelector.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

// The three participants matter: in the Eligibility test, an item that shares these people but
// neither the occurrence nor the series is not matched.
const AdaptiveScope scope{.workspaceID = QUuid("{11111111-2222-4333-8444-555555555555}"),
                          .calendarBinding = "work",
                          .occurrenceID = "occ-now",
                          .seriesID = "series",
                          .participants = {"a@x", "b@x", "c@x"},
                          .start = Instant{100000}};
const Instant now{100000};

// Retention is 30 days, or 2,592,000 seconds, so evidence at 1000 expires at 2,593,000, well past
// now at 100,000. Only the occurrence is replaced, so an item for another occurrence still matches
// through its series.
LocalHistoryItem item(HistoryKind kind, double evidence, QString occurrence = "occ-now", QString text = "note")
{
    auto scopeOfItem = scope;
    scopeOfItem.occurrenceID = std::move(occurrence);
    auto made = LocalHistoryItem::make(scopeOfItem, kind, text, Instant{evidence}, 30, false, {}, {});
    return made;
}

// The cutoff is left out, so select() falls back to now.
LocalContextPacket selectAll(const std::vector<LocalHistoryItem>& items, std::optional<QString> profile = std::nullopt)
{
    return LocalContextSelector::select(items, scope, now, profile, std::nullopt);
}

} // namespace

TEST(LocalContextSelector, EmptyHistoryGivesAnEmptyPacketAtTheCutoff)
{
    EXPECT_EQ(selectAll({}), (LocalContextPacket{{}, 0, now}));
    EXPECT_EQ(LocalContextSelector::select({}, scope, now, std::nullopt, Instant{5}).evidenceCutoff, Instant{5});
}

TEST(LocalContextSelector, CountLimits)
{
    // Evidence runs from 1000 to 1024. The newest 20 stay, newest first, so the packet ends at
    // 1005 and 1000 to 1004 are omitted.
    std::vector<LocalHistoryItem> outcomes;
    for (int i = 0; i < 25; ++i)
        outcomes.push_back(item(HistoryKind::outcome, 1000 + i));
    auto packet = selectAll(outcomes);
    ASSERT_EQ(packet.items.size(), 20u);
    EXPECT_EQ(packet.omitted, 5);
    EXPECT_EQ(packet.items.front().evidenceDate, Instant{1024});
    EXPECT_EQ(packet.items.back().evidenceDate, Instant{1005});

    // Of 15 items 13 stay, although 20 would fit: the 12 follow-ups have a limit of their own, and
    // ten of them plus three outcomes make 13.
    std::vector<LocalHistoryItem> mixed;
    for (int i = 0; i < 12; ++i)
        mixed.push_back(item(HistoryKind::followup, 2000 + i));
    for (int i = 0; i < 3; ++i)
        mixed.push_back(item(HistoryKind::outcome, 1000 + i));
    packet = selectAll(mixed);
    EXPECT_EQ(packet.items.size(), 13u);
    EXPECT_EQ(packet.omitted, 2);

    // Two items for each of five occurrences, all tied to the scope by series. Only the three
    // newest occurrences are used, so both items of occ-0 and occ-1 are left out, which gives 4
    // omitted.
    std::vector<LocalHistoryItem> occurrences;
    for (int i = 0; i < 5; ++i) {
        occurrences.push_back(item(HistoryKind::outcome, 1000 + i, QString("occ-%1").arg(i)));
        occurrences.push_back(item(HistoryKind::outcome, 1000 + i, QString("occ-%1").arg(i)));
    }
    packet = selectAll(occurrences);
    QSet<QString> seen;
    for (const auto& chosen : packet.items)
        seen.insert(chosen.occurrenceID);
    EXPECT_EQ(seen, (QSet<QString>{"occ-4", "occ-3", "occ-2"}));
    EXPECT_EQ(packet.omitted, 4);
}

TEST(LocalContextSelector, ByteLimitSkipsAnItemAndKeepsWalking)
{
    // 8000 characters of 4 bytes make 32,000 bytes, so this item alone exceeds the limit of
    // 24,576.
    const auto big = item(HistoryKind::outcome, 2000, "occ-now", QString::fromUtf8("\xf0\x9f\x98\x80").repeated(8000)); // 4 bytes each
    const auto small = item(HistoryKind::outcome, 1000);
    EXPECT_GT(LocalContextSelector::encodedSize(big), 24576);
    // The big item is newer and is walked first. It must be skipped without ending the walk, or
    // the small one would be lost too.
    const auto packet = selectAll({big, small});
    ASSERT_EQ(packet.items.size(), 1u);
    EXPECT_EQ(packet.items[0], small);
    EXPECT_EQ(packet.omitted, 1);

    // Slashes count as two bytes.
    auto slashes = small;
    slashes.text = "a/b";
    // Both texts have three characters and the copies share all other fields, so the extra byte
    // can only come from the slash.
    auto plain = small;
    plain.text = "abc";
    EXPECT_EQ(LocalContextSelector::encodedSize(slashes), LocalContextSelector::encodedSize(plain) + 1);
}

TEST(LocalContextSelector, Eligibility)
{
    // Each row changes one otherwise eligible item. The time limits differ at equality: expiry at
    // now excludes an item, while evidence at the cutoff is still accepted. An item without expiry
    // needs to be pinned, and profiles must agree both ways: a binding needs to be listed, and a
    // restricted item needs a binding.
    struct Case {
        const char* what;
        std::function<void(LocalHistoryItem&)> change;
        std::optional<QString> profile;
        bool chosen;
    } cases[] = {
        {"plain", [](auto&) {}, std::nullopt, true},
        {"expires now", [](auto& i) { i.expiresAt = now; }, std::nullopt, false},
        {"evidence at the cutoff", [](auto& i) { i.evidenceDate = now; }, std::nullopt, true},
        {"evidence after the cutoff", [](auto& i) { i.evidenceDate = Instant{now.secondsSinceReferenceDate + 1}; }, std::nullopt, false},
        {"unpinned without expiry", [](auto& i) { i.expiresAt.reset(); }, std::nullopt, false},
        {"pinned without expiry", [](auto& i) { i.expiresAt.reset(); i.pinned = true; }, std::nullopt, true},
        {"no profiles, binding given", [](auto&) {}, QString("agent"), false},
        {"listed profile", [](auto& i) { i.eligibleProfiles = {"agent"}; }, QString("agent"), true},
        {"restricted, no binding", [](auto& i) { i.eligibleProfiles = {"agent"}; }, std::nullopt, false},
        {"revoked", [](auto& i) { i.revoked = true; }, std::nullopt, false},
        {"prompt", [](auto& i) { i.kind = HistoryKind::prompt; }, std::nullopt, false},
        {"feedback", [](auto& i) { i.kind = HistoryKind::feedback; }, std::nullopt, false},
        {"other binding", [](auto& i) { i.calendarBinding = "home"; }, std::nullopt, false},
        {"other meeting", [](auto& i) { i.occurrenceID = "x"; i.seriesID.reset(); }, std::nullopt, false},
        {"same series", [](auto& i) { i.occurrenceID = "x"; }, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // A fresh item per row keeps one row's change from reaching the next.
        auto candidate = item(HistoryKind::outcome, 1000);
        c.change(candidate);
        const auto packet = selectAll({candidate}, c.profile);
        EXPECT_EQ(packet.items.size(), c.chosen ? 1u : 0u) << c.what;
        EXPECT_EQ(packet.omitted, 0) << c.what; // ineligible items are not counted
    }
}

TEST(LocalContextSelector, SamePairOfPeopleAndOrdering)
{
    AdaptiveScope pair = scope;
    // Without a series and with a different occurrence, the same two participants are the only
    // link left between the item and this scope.
    pair.seriesID.reset();
    pair.participants = {"a@x", "b@x"};
    auto other = LocalHistoryItem::make(AdaptiveScope{pair.workspaceID, "work", "old", std::nullopt, {"a@x", "b@x"}, {}},
                                        HistoryKind::outcome, "x", Instant{10}, 30, false, {}, {});
    EXPECT_EQ(LocalContextSelector::select({other}, pair, Instant{20}, std::nullopt, std::nullopt).items.size(), 1u);

    auto a = item(HistoryKind::outcome, 1000);
    auto b = item(HistoryKind::outcome, 1000);
    // Equal kind and evidence leave the id to decide, so A comes before B.
    a.id = QUuid("{00000000-0000-4000-8000-00000000000A}");
    b.id = QUuid("{00000000-0000-4000-8000-00000000000B}");
    auto artifact = item(HistoryKind::artifact, 5000);
    auto noSeries = item(HistoryKind::outcome, 9000);
    noSeries.seriesID.reset();
    const auto order = [](const LocalContextPacket& p) {
        std::vector<QUuid> ids;
        for (const auto& i : p.items)
            ids.push_back(i.id);
        return ids;
    };
    // The series link outranks kind, and kind outranks date: the artifact at 5000 follows outcomes
    // at 1000, and the item without a series is last despite having the newest evidence.
    const std::vector<QUuid> expected{a.id, b.id, artifact.id, noSeries.id};
    // Two input orders must give one result, so the ranking may not depend on the order of
    // arrival.
    EXPECT_EQ(order(selectAll({noSeries, artifact, b, a})), expected);
    EXPECT_EQ(order(selectAll({a, b, noSeries, artifact})), expected);
}

TEST(LocalContextSelector, InvalidationFollowsSourceChains)
{
    auto a = item(HistoryKind::outcome, 1);
    auto b = item(HistoryKind::outcome, 1);
    auto c = item(HistoryKind::outcome, 1);
    b.sourceIDs = {a.id};
    c.sourceIDs = {b.id};
    // Item c is listed before b, the source it depends on, so a single forward pass would miss it.
    // The starting id a is returned even though its item is not in the list.
    EXPECT_EQ(LocalContextSelector::invalidatedIDs({c, b}, {a.id}), (QSet<QUuid>{a.id, b.id, c.id}));
    EXPECT_TRUE(LocalContextSelector::invalidatedIDs({c, b}, {}).isEmpty());
}

TEST(LocalContextPacket, JsonRoundTrips)
{
    const LocalContextPacket packet{{item(HistoryKind::outcome, 1)}, 3, Instant{7}};
    const auto bytes = json::encode(packet).value();
    EXPECT_EQ(json::encode(json::decode<LocalContextPacket>(bytes).value()).value(), bytes);
    // The cutoff is absent here, and decoding refuses the packet instead of assuming one.
    EXPECT_FALSE(json::decode<LocalContextPacket>(R"({"items":[],"omitted":0})"));
}

TEST(LocalContextSelector, ByteLimitIsInclusive)
{
    const auto first = item(HistoryKind::outcome, 2000);
    auto second = item(HistoryKind::outcome, 1000, "occ-now", "");
    // Measures the bytes left once both items are encoded, the second with empty text. Each added
    // x takes one byte, so the total lands on exactly 24,576.
    const qsizetype room = 24576 - LocalContextSelector::encodedSize(first) - LocalContextSelector::encodedSize(second);
    // Assigned directly because make() would cut the text at 8000 characters.
    second.text = QString(room, 'x');
    EXPECT_EQ(selectAll({first, second}).items.size(), 2u);
    // One more byte brings the total to 24,577, and the second item no longer fits.
    second.text += "x";
    const auto packet = selectAll({first, second});
    EXPECT_EQ(packet.items.size(), 1u);
    EXPECT_EQ(packet.omitted, 1);
}
