/*
 * Old briefs are passed to `importLegacy` and the tests look at where each one ends up. A brief
 * whose cache key has an entry in the scope map becomes a record of that scope's workspace; one
 * without goes to a quarantine workspace. The record id is derived from the cache key, which lets
 * a repeated import recognise what it has already stored or what was deleted. The helpers build
 * briefs and scopes around one fixed time, and the stored revision serves as the sign of whether a
 * row was written again.
 */
#include "HistoryStoreFixture.h"

#include "PreparationContract/LegacyPrepEnvelope.h"

#include <map>

namespace tarnwick {
namespace {

using testing::HistoryStoreFixture;
using testing::failureOf;
using testing::runTask;

// A fixed time keeps the expiry cases independent of the clock; the helpers place their times
// relative to it.
const Instant importNow = Instant::fromUnixSeconds(1'800'000'000);

// A 64-digit cache key whose record id differs for each number.
QString importKey(int number) { return QStringLiteral("%1").arg(number, 8, 16, QLatin1Char('0')) + QString(56, u'e'); }

// By default a brief was generated ten minutes before the import and expires an hour after it.
// Passing `importNow` itself as the expiry gives a brief that already counts as expired.
ValidatedBrief importBrief(const QString& key, Instant expiresAt = importNow + 3600)
{
    ValidatedBrief brief;
    brief.coverage = QStringLiteral("event_only");
    brief.generatedAt = importNow - 600;
    brief.model = QStringLiteral("Runtime default");
    brief.cacheKey = key;
    brief.expiresAt = expiresAt;
    return brief;
}

AdaptiveScope importScope(const AdaptiveWorkspace& workspace)
{
    return AdaptiveScope{.workspaceID = workspace.id,
        .calendarBinding = workspace.calendarBinding,
        .occurrenceID = QStringLiteral("occ-1"),
        .participants = {QStringLiteral("ada@example.com")},
        .start = importNow + 1800};
}

// A key that gives no id turns into the null UUID here, so the helper is meant for well-formed
// keys.
QUuid importID(const QString& key) { return legacyRecordID(key).valueOr(QUuid()); }

// The history is read at `importNow`, so a record that had expired by then would not be in the
// result. A failed read is reported and then looks like an empty history.
std::vector<HistoryRecord> importedRecords(HistoryStoreFixture& fixture, const AdaptiveWorkspace& workspace)
{
    auto read = runTask(fixture.store->records(workspace.id, importNow));
    EXPECT_TRUE(read.hasValue());
    return read ? std::move(read).value() : std::vector<HistoryRecord>();
}

// The stored revision of a record, which changes whenever it is written again.
QString importedRevision(HistoryStoreFixture& fixture, const QUuid& id)
{
    // The row is read past the store, because the plain column is enough and no key is needed. An
    // empty answer means the record is not stored, which the tests below rely on.
    auto connection = fixture.raw();
    auto statement = connection.prepare("SELECT revision_id FROM records WHERE id='" + uuidText(id).toStdString() + "'");
    if (!statement || !statement->step().valueOr(false))
        return {};
    return statement->text(0);
}

// Looking up a binding makes its workspace when there is none, so a test that counts workspaces
// has to count before it calls this.
AdaptiveWorkspace quarantineOf(HistoryStoreFixture& fixture)
{
    return fixture.workspace(QString::fromLatin1(PrepHistoryStore::legacyQuarantineBinding));
}

TEST(PrepHistoryLegacyImport, AScopedBriefGoesToItsWorkspaceAndEveryOtherIntoQuarantine)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace meeting = fixture.workspace(QStringLiteral("desktop:calendar-1"));
    const ValidatedBrief scoped = importBrief(importKey(1));
    const ValidatedBrief stray = importBrief(importKey(2));
    const ValidatedBrief expired = importBrief(importKey(3), importNow);
    const std::map<QString, AdaptiveScope> scopes{{scoped.cacheKey, importScope(meeting)}};

    // The expired brief stands first in the list: it is passed over and the import goes on to the
    // other two.
    ASSERT_TRUE(runTask(fixture.store->importLegacy({expired, scoped, stray}, scopes, importNow)));

    const auto inMeeting = importedRecords(fixture, meeting);
    ASSERT_EQ(inMeeting.size(), 1u);
    EXPECT_EQ(inMeeting[0].id, importID(scoped.cacheKey));
    EXPECT_EQ(inMeeting[0].kind, HistoryKind::legacy);
    // The record takes the time the brief was generated, not the time of the import, so it sorts
    // into the history at its true age.
    EXPECT_EQ(inMeeting[0].createdAt, scoped.generatedAt);
    EXPECT_EQ(inMeeting[0].expiresAt, scoped.expiresAt);
    const std::string_view meetingJSON(inMeeting[0].data.constData(), std::size_t(inMeeting[0].data.size()));
    // JSON that does not decode becomes an empty envelope, which differs from the expected one and
    // fails the comparison.
    EXPECT_EQ(json::decode<LegacyPrepEnvelope>(meetingJSON).valueOr(LegacyPrepEnvelope()),
        (LegacyPrepEnvelope{.brief = scoped, .scope = importScope(meeting), .quarantined = false}));

    const auto quarantined = importedRecords(fixture, quarantineOf(fixture));
    ASSERT_EQ(quarantined.size(), 1u);
    EXPECT_EQ(quarantined[0].id, importID(stray.cacheKey));
    // Read as plain JSON rather than as the envelope type, because only then can a missing scope
    // field be told from an empty one.
    const auto strayJSON = json::parse(std::string_view(quarantined[0].data.constData(), std::size_t(quarantined[0].data.size())));
    ASSERT_TRUE(strayJSON);
    EXPECT_FALSE(strayJSON->contains("scope"));
    EXPECT_EQ((*strayJSON)["quarantined"], true);
    EXPECT_EQ((*strayJSON)["schemaVersion"], "tarnwick.prep.legacy.v2");

    EXPECT_EQ(fixture.count("SELECT count(*) FROM records"), 2) << "the expired brief is not imported";
}

TEST(PrepHistoryLegacyImport, ImportingAgainWritesNothingAndADeletedRecordStaysDeleted)
{
    HistoryStoreFixture fixture;
    const AdaptiveWorkspace meeting = fixture.workspace(QStringLiteral("desktop:calendar-1"));
    const ValidatedBrief scoped = importBrief(importKey(1));
    const ValidatedBrief stray = importBrief(importKey(2));
    const std::map<QString, AdaptiveScope> scopes{{scoped.cacheKey, importScope(meeting)}};

    // The same brief twice in one import is written once.
    ASSERT_TRUE(runTask(fixture.store->importLegacy({scoped, stray, stray}, scopes, importNow)));
    const QString scopedRevision = importedRevision(fixture, importID(scoped.cacheKey));
    const QString strayRevision = importedRevision(fixture, importID(stray.cacheKey));
    ASSERT_FALSE(scopedRevision.isEmpty());
    ASSERT_FALSE(strayRevision.isEmpty());

    // Any write would take a new revision, so unchanged revisions show that the rows were left
    // alone, not rewritten with equal content.
    ASSERT_TRUE(runTask(fixture.store->importLegacy({scoped, stray}, scopes, importNow)));
    EXPECT_EQ(fixture.count("SELECT count(*) FROM records"), 2);
    EXPECT_EQ(importedRevision(fixture, importID(scoped.cacheKey)), scopedRevision);
    EXPECT_EQ(importedRevision(fixture, importID(stray.cacheKey)), strayRevision);

    const AdaptiveWorkspace quarantine = quarantineOf(fixture);
    // Deleting leaves a tombstone for the id. The next import derives the same id from the same
    // key and has to respect it.
    ASSERT_TRUE(runTask(fixture.store->deleteRecords(quarantine.id, {importID(stray.cacheKey)}, importNow)));
    ASSERT_TRUE(runTask(fixture.store->importLegacy({scoped, stray}, scopes, importNow)));
    EXPECT_TRUE(importedRecords(fixture, quarantine).empty());
    // The meeting's workspace and the quarantine; repeated imports reuse both.
    EXPECT_EQ(fixture.count("SELECT count(*) FROM workspaces"), 2);
}

// A history read gives only the newest 500 records; the import must still
// find a legacy record older than those.
TEST(PrepHistoryLegacyImport, ARecordBehindFiveHundredNewerOnesIsStillFound)
{
    HistoryStoreFixture fixture;
    const ValidatedBrief stray = importBrief(importKey(7));
    ASSERT_TRUE(runTask(fixture.store->importLegacy({stray}, {}, importNow)));
    const QString revision = importedRevision(fixture, importID(stray.cacheKey));
    ASSERT_FALSE(revision.isEmpty());

    const AdaptiveWorkspace quarantine = quarantineOf(fixture);
    // These are created 1 to 500 seconds after the brief was generated, which puts the legacy
    // record in place 501, just beyond what a history read returns.
    std::vector<HistoryRecord> newer;
    for (int index = 0; index < 500; ++index)
        newer.push_back(testing::record(quarantine, stray.generatedAt.unixSeconds() + 1 + index));
    ASSERT_TRUE(runTask(fixture.store->save(quarantine, std::nullopt, newer)));

    ASSERT_TRUE(runTask(fixture.store->importLegacy({stray}, {}, importNow)));
    // An import that looked for old records through the history read would miss this one and write
    // it again under a new revision.
    EXPECT_EQ(importedRevision(fixture, importID(stray.cacheKey)), revision);
}

TEST(PrepHistoryLegacyImport, WithNoBriefsOnlyTheQuarantineWorkspaceIsMade)
{
    HistoryStoreFixture fixture;
    // The second round finds the quarantine workspace made by the first.
    for (int round = 0; round < 2; ++round)
        ASSERT_TRUE(runTask(fixture.store->importLegacy({}, {}, importNow)));
    EXPECT_EQ(fixture.count("SELECT count(*) FROM workspaces"), 1);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM records"), 0);
    EXPECT_EQ(quarantineOf(fixture).calendarBinding, QStringLiteral("legacy-quarantine-v2"));
    // Counted again because the lookup just above would have added a row had it not found the
    // existing workspace.
    EXPECT_EQ(fixture.count("SELECT count(*) FROM workspaces"), 1);
}

TEST(PrepHistoryLegacyImport, AFailureEndsTheImportAndKeepsWhatWasSaved)
{
    struct Case {
        const char* name;
        ValidatedBrief failing;
        bool scopedToUnknownWorkspace;
        AdaptiveError expected;
    };
    // The first key is one digit short, the second has a letter that is not hexadecimal in front.
    // The third is well formed, but its scope names a workspace that was built in memory and not
    // saved.
    const Case cases[] = {
        {"a key shorter than 32", importBrief(importKey(9).first(31)), false, AdaptiveError::corrupt},
        {"a key that is no UUID", importBrief(QStringLiteral("z") + importKey(9).sliced(1)), false, AdaptiveError::corrupt},
        {"a scope of no stored workspace", importBrief(importKey(9)), true, AdaptiveError::scope},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryStoreFixture fixture;
        std::map<QString, AdaptiveScope> scopes;
        if (c.scopedToUnknownWorkspace)
            scopes.emplace(c.failing.cacheKey, importScope(AdaptiveWorkspace(QStringLiteral("desktop:gone"))));
        const ValidatedBrief first = importBrief(importKey(1));
        const ValidatedBrief last = importBrief(importKey(2));
        // The failing brief stands between two good ones: the one before it stays stored and the
        // one after it is not reached, which leaves exactly one record.
        EXPECT_EQ(failureOf(runTask(fixture.store->importLegacy({first, c.failing, last}, scopes, importNow))), c.expected);
        EXPECT_FALSE(importedRevision(fixture, importID(first.cacheKey)).isEmpty());
        EXPECT_EQ(fixture.count("SELECT count(*) FROM records"), 1);
    }
}

TEST(PrepHistoryLegacyImport, ManyBriefsAreAllSavedAndAFailureAfterThemKeepsEveryOne)
{
    HistoryStoreFixture fixture;
    std::vector<ValidatedBrief> briefs;
    for (int number = 1; number <= 1000; ++number)
        briefs.push_back(importBrief(importKey(number)));
    briefs.push_back(importBrief(QStringLiteral("not a key"))); // ends the import
    EXPECT_EQ(failureOf(runTask(fixture.store->importLegacy(briefs, {}, importNow))), AdaptiveError::corrupt);
    EXPECT_EQ(fixture.count("SELECT count(*) FROM records"), 1000);
    // Number 1000 comes directly before the bad key, so it would be the first to go missing if the
    // failure undid recent work.
    EXPECT_FALSE(importedRevision(fixture, importID(importKey(1000))).isEmpty());

    // Without the bad key the same list succeeds, and the count shows that the 1000 stored briefs
    // were recognised.
    briefs.pop_back();
    EXPECT_TRUE(runTask(fixture.store->importLegacy(briefs, {}, importNow)));
    EXPECT_EQ(fixture.count("SELECT count(*) FROM records"), 1000) << "nothing twice";
}

} // namespace
} // namespace tarnwick
