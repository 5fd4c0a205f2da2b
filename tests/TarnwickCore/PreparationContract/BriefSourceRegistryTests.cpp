/*
 * Checks how a source registry is built from the evidence ledger, a meeting and its context
 * snapshot, and when it accepts a brief document. The helpers give a meeting and a snapshot with
 * the same occurrence ID, so a test changes one thing to break the match. Time values are offsets
 * from one fixed instant, which also serves as the observation time passed to build.
 */
#include "PreparationContract/BriefSourceRegistry.h"
#include "Support/JsonUuid.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// The value counts seconds from 2001-01-01 UTC: adding 978307200 gives Unix time 1740787200.
constexpr Instant march1{762480000}; // 2025-03-01 00:00:00 UTC
constexpr double day = 86400;

Event meeting()
{
    Event event;
    event.id = QStringLiteral("occ-7");
    event.start = march1 - 3600;
    event.end = march1;
    return event;
}

MeetingContextSnapshot snapshot(Instant created = march1)
{
    return {.id = QUuid(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), .occurrenceID = QStringLiteral("occ-7"),
            .namespaceID = QUuid(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9), .createdAt = created};
}

QString url(int n) { return QStringLiteral("https://notes.example.com/%1").arg(n); }

// Marks the source and link of all given excerpts as observed, so a test that wants an unobserved
// one has to erase it afterwards.
EvidenceLedger ledgerWith(const std::vector<EvidenceLedger::RecordExcerpt>& excerpts)
{
    EvidenceLedger ledger;
    ledger.recordExcerpts = excerpts;
    for (const auto& e : excerpts) {
        ledger.observedSourceIDs.insert(e.sourceID);
        ledger.observedURLs.insert(e.url);
    }
    return ledger;
}

EvidenceLedger::RecordExcerpt excerpt(int n, std::optional<QString> title = {}, std::optional<Instant> date = {})
{
    return {QStringLiteral("granola"), url(n), QStringLiteral("text"), title, date, std::nullopt};
}

} // namespace

TEST(BriefSourceRegistry, RecordsFromTheFirstSixteenExcerpts)
{
    std::vector<EvidenceLedger::RecordExcerpt> excerpts;
    for (int i = 0; i < 16; ++i)
        excerpts.push_back(excerpt(i, QStringLiteral("A")));
    excerpts[3] = excerpt(0, QStringLiteral("A")); // same source and link as the first
    excerpts.push_back(excerpt(1, QStringLiteral("B"))); // beyond sixteen: still makes record 1 ambiguous
    excerpts.push_back(excerpt(99));
    // Eighteen excerpts go in. The first sixteen hold one repeat, which leaves 15 records, and
    // link 99 in last place gets none. Title "B" in seventeenth place still counts against "A" for
    // link 1, so that record has no title.
    const auto registry = BriefSourceRegistry::build(ledgerWith(excerpts), meeting(), snapshot(), march1, QStringLiteral("body"));
    ASSERT_TRUE(registry);
    EXPECT_EQ(registry->records().size(), 15u);
    EXPECT_EQ(registry->records()[0].title, "A");
    EXPECT_EQ(registry->records()[1].title, std::nullopt);
    EXPECT_TRUE(registry->bodyID);
    EXPECT_EQ(*json::fromValue<BriefSourceRegistry>(json::toValue(*registry)), *registry);
}

TEST(BriefSourceRegistry, DatesAndMissingText)
{
    auto ledger = ledgerWith({excerpt(1, {}, march1 + 10), excerpt(2, {}, march1 - 10), excerpt(3, {}, march1 - 10), excerpt(3, {}, march1 - 20),
                              excerpt(4)});
    // Without its observed link, excerpt 4 yields no record: five excerpts become three records,
    // as the two for link 3 share one.
    ledger.observedURLs.erase(url(4));
    const auto registry = *BriefSourceRegistry::build(ledger, meeting(), snapshot(), march1, std::nullopt);
    ASSERT_EQ(registry.records().size(), 3u);
    EXPECT_EQ(registry.records()[0].updatedAt, std::nullopt); // after the observation
    EXPECT_EQ(registry.records()[1].updatedAt, march1 - 10);
    EXPECT_EQ(registry.records()[2].updatedAt, std::nullopt); // two dates
    EXPECT_EQ(registry.bodyID, std::nullopt);
}

TEST(BriefSourceRegistry, ExpiryScopeAndMatching)
{
    // The lifetime runs from the later of snapshot creation and observation: creation four days on
    // wins here, and observation wins below, where the snapshot is a day older.
    const auto late = *BriefSourceRegistry::build({}, meeting(), snapshot(march1 + 4 * day), march1, {});
    EXPECT_EQ(late.expiresAt, march1 + 4 * day + BriefSourceRegistry::lifetime);
    const auto early = *BriefSourceRegistry::build({}, meeting(), snapshot(march1 - day), march1, {});
    EXPECT_EQ(early.expiresAt, march1 + BriefSourceRegistry::lifetime);

    // Occurrence IDs are compared with case, so "OCC-7" is out of scope for "occ-7".
    auto other = snapshot();
    other.occurrenceID = QStringLiteral("OCC-7");
    EXPECT_EQ(BriefSourceRegistry::build({}, meeting(), other, march1, {}).error(), MeetingContextError::scope);

    const auto s = snapshot();
    const BriefDocument document{.eventUID = QStringLiteral("occ-7"), .start = march1 - 3600, .end = march1, .generatedAt = march1 + 60};
    EXPECT_TRUE(late.matches(document, s.namespaceID, s.id));
    auto before = document;
    // The lower bound is the observation time, not the snapshot's creation four days later: march1
    // + 60 and march1 itself match, one second earlier does not.
    before.generatedAt = march1 - 1;
    EXPECT_FALSE(late.matches(before, s.namespaceID, s.id));
    auto moved = document;
    moved.start = march1 - 1800;
    EXPECT_FALSE(late.matches(moved, s.namespaceID, s.id));
    auto elsewhere = document;
    elsewhere.eventUID = QStringLiteral("OCC-7");
    EXPECT_FALSE(late.matches(elsewhere, s.namespaceID, s.id));
    auto rewritten = document;
    // A changed body does not break the match.
    rewritten.body = QStringLiteral("## Why this meeting\nNew.");
    rewritten.generatedAt = march1;
    EXPECT_TRUE(late.matches(rewritten, s.namespaceID, s.id));
    EXPECT_FALSE(late.matches(document, s.id, s.id));
}
