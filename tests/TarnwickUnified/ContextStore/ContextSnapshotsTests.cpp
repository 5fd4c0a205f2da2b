/*
 * Drives snapshot taking, listing, brief archiving and source registry lookup through a
 * ContextStoreBackend that is opened anew for each test. Snapshots enter the store either through
 * the backend or sealed straight into a row, which lets a test choose their id, creation and
 * expiry. Results are then checked twice where it matters: in what the call returned, and in the
 * stored rows, which are read back raw and opened with the account's key. The fixture's key source
 * is shared with the backend, so tests can count its requests or hold one open while another
 * change lands. The moment is passed into the calls that depend on it, so expiry limits are tested
 * to the second.
 */
#include "ContextStore/ContextStoreBackend.h"

#include "ContextStore/CheckedRowAccess.h"
#include "ContextStore/RecordGraphPurge.h"
#include "ContextStore/SealedContextRows.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "Support/JsonUuid.h"
#include "Support/Text.h"

#include "HoldingContextKeys.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/Coroutines.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace tarnwick {
namespace {

// The two bindings stand for two accounts: each is turned into its own namespace id, and rows and
// keys are kept per namespace. Tests use the second one to show that one account can't reach the
// other's snapshots.
const QString snapshotsBinding = QStringLiteral("context-domain-v1:work:google:ada");
const QString snapshotsOtherBinding = QStringLiteral("context-domain-v1:work:google:grace");
// The present moment for these tests. Adding or subtracting a plain number moves an Instant by
// that many seconds, so snapshotsNow - 1 is already past and snapshotsNow + 1 is still ahead.
const Instant snapshotsNow{800000000};
constexpr double snapshotsDay = 86400;

// Gives a predictable id whose last group is the index in hexadecimal, padded to twelve digits:
// 100 ends in 000000000064 and 900 in 000000000384. The fixed width makes the id texts sort in the
// order of their indices, which the listing test relies on for its tie.
QUuid snapshotsNumbered(int index)
{
    return QUuid::fromString(QStringLiteral("5A000000-0000-4000-8000-%1").arg(index, 12, 16, QLatin1Char('0')));
}

Event snapshotsMeeting(Instant start, Instant end, std::optional<QString> seriesID = std::nullopt,
    QString title = QStringLiteral("Quarterly planning"))
{
    // The id "evt-1" is repeated in the brief and in the seeded snapshots, and must stay the same
    // in all three, because archiving refuses a brief whose event differs from the snapshot's
    // occurrence. The two attendees are what later gives two Person rows.
    return Event{.id = QStringLiteral("evt-1"),
        .calendarID = QStringLiteral("cal"),
        .title = std::move(title),
        .start = start,
        .end = end,
        .attendees = QList<Attendee>{Attendee{.name = QStringLiteral("Grace"), .email = QStringLiteral("grace@example.com")},
            Attendee{.name = QStringLiteral("Linus"), .email = QStringLiteral("linus@example.com")}},
        .seriesID = std::move(seriesID)};
}

// A brief of the meeting "evt-1", prepared from `snapshotID`.
BriefDocument snapshotsBrief(const QUuid& snapshotID)
{
    // Generated 60 seconds before now, which leaves room for registries observed at now - 120:
    // archiving refuses a registry that is observed later than its brief was generated. The start
    // and end equal those of the meeting in the test that builds a real registry.
    return BriefDocument{.eventUID = QStringLiteral("evt-1"),
        .title = QStringLiteral("Quarterly planning"),
        .start = snapshotsNow + 3600,
        .end = snapshotsNow + 7200,
        .status = QStringLiteral("complete"),
        .generatedAt = snapshotsNow - 60,
        .promptID = QStringLiteral("prompt-1"),
        .localContextSnapshotID = snapshotID,
        .body = QStringLiteral("# Why this meeting matters\nPlanning. [calendar]")};
}

// The registry JSON a brief carries, belonging to it, the account and the snapshot.
json::Value snapshotsRegistry(const BriefDocument& brief, const QUuid& namespaceID, const QUuid& snapshotID, Instant observedAt,
    std::optional<QUuid> bodyID = std::nullopt)
{
    // Occurrence, start and end are copied from the brief, so the registry agrees with it by
    // default and a test breaks just one link at a time by passing another snapshot id or
    // observation time.
    json::Value value = {{"namespace", uuidText(namespaceID).toStdString()},
        {"snapshotID", uuidText(snapshotID).toStdString()},
        {"occurrenceID", brief.eventUID.toStdString()},
        {"start", brief.start.secondsSinceReferenceDate},
        {"end", brief.end.secondsSinceReferenceDate},
        {"observedAt", observedAt.secondsSinceReferenceDate},
        {"records", json::Value::array()}};
    // The key is left out altogether when there is no body id, rather than written as null. Tests
    // pass different body ids to get registries that differ in nothing else.
    if (bodyID)
        value["bodyID"] = uuidText(*bodyID).toStdString();
    return value;
}

// Fixture that owns the key source and the store, with helpers to put snapshots in and to look at
// rows beneath the backend's own calls.
class ContextSnapshots : public ::testing::Test {
public:
    void SetUp() override
    {
        // The backend works with the fixture's own key source, so changing keys.holding or reading
        // keys.requests in a test acts on what the backend uses.
        auto opened = testing::await(ContextStoreBackend::open(std::nullopt, keys));
        // ASSERT ends SetUp here on failure, before the result is dereferenced, and GoogleTest
        // then skips the test body, so no test runs with a null backend.
        ASSERT_TRUE(opened) << describe(opened.error()).toStdString();
        backend = *opened;
    }

    static QUuid account(const QString& binding = snapshotsBinding) { return MeetingContextPolicy::namespaceID(binding); }

    // Finds the account's key, or puts a random one directly into the key source. That path adds
    // nothing to keys.requests, so seeding rows doesn't disturb the request counts that tests
    // check afterwards. An existing key must be reused, since rows sealed with it could not be
    // opened with a new one.
    const SecretKey& keyOf(const QUuid& namespaceID)
    {
        if (!keys.keys.contains(namespaceID))
            keys.keys.emplace(namespaceID, std::move(*SecretKey::random()));
        return keys.keys.at(namespaceID);
    }

    // Reads the raw rows of one entity, still sealed, for one account. Passing std::nullopt as the
    // binding hands fetch no namespace, which the refusal test uses to look for revisions without
    // naming an account. A failed read returns an empty list, but it also records a failure, so a
    // test that expects no rows can't pass because of it.
    std::vector<NativeContextRecord> rows(const QString& entity, const std::optional<QString>& binding = snapshotsBinding)
    {
        const std::optional<QString> namespaceText = binding ? std::optional(uuidText(account(*binding))) : std::nullopt;
        // The closure takes copies because the task is awaited in a later statement; the inner
        // lambda can use references, as it runs within the outer one.
        auto read = backend->access().run([entity, namespaceText](NativeContextStorage& storage) {
            return storage.withSession([&](NativeContextSession& session) {
                return session.fetch(entity, namespaceText, std::nullopt, std::nullopt);
            });
        });
        auto found = testing::await(std::move(read));
        EXPECT_TRUE(found);
        return found ? *found : std::vector<NativeContextRecord>{};
    }

    // Unseals a row into its type, using the namespace in the row itself to choose the key. The
    // purpose has to be the one the row was sealed with, such as "snapshot" or "series". Failures
    // are recorded with EXPECT and a default value is returned, since ASSERT can't be used in a
    // function that returns a value.
    template <class T>
    T opened(const NativeContextRecord& row, const QString& purpose)
    {
        auto cipher = CipherRow::from(row);
        EXPECT_TRUE(cipher);
        if (!cipher)
            return T{};
        auto value = SealedContextRows::open<T>(*cipher, keyOf(cipher->namespaceID), purpose);
        EXPECT_TRUE(value);
        return value ? *value : T{};
    }

    // A snapshot row written straight into the store, as `snapshot` would.
    void seed(const MeetingContextSnapshot& snapshot, Instant expiresAt)
    {
        // Sealed with the same key, namespace, purpose and id that the row is stored under, so
        // that the backend can open it like a row of its own.
        auto payload = SealedContextRows::seal(snapshot, keyOf(snapshot.namespaceID), snapshot.namespaceID, QStringLiteral("snapshot"), snapshot.id);
        ASSERT_TRUE(payload);
        // Only the Snapshot row is written, with fixed link values that are not derived from the
        // snapshot. Tests that check occurrence, series or person links therefore need a snapshot
        // made by the backend. The expiry is kept in the metadata beside the payload, not in the
        // snapshot.
        auto put = backend->access().run([snapshot, expiresAt, payload = *payload](NativeContextStorage& storage) {
            return transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
                return putRow(QStringLiteral("Snapshot"), snapshot.id, snapshot.namespaceID, payload,
                    {.expiresAt = expiresAt, .occurrenceID = QStringLiteral("O"), .peopleIDs = "[]"}, true, session);
            });
        });
        ASSERT_TRUE(testing::await(std::move(put)));
    }

    // Seeds a minimal snapshot of "evt-1" without people or facts. Creation and expiry are
    // independent here, which makes it possible to store one that has already expired.
    MeetingContextSnapshot seeded(const QUuid& id, Instant createdAt, Instant expiresAt, const QString& binding = snapshotsBinding)
    {
        MeetingContextSnapshot snapshot{.id = id,
            .occurrenceID = QStringLiteral("evt-1"),
            .title = QStringLiteral("Quarterly planning"),
            .namespaceID = account(binding),
            .createdAt = createdAt};
        seed(snapshot, expiresAt);
        return snapshot;
    }

    // Takes a snapshot through the backend. On failure the test is marked failed and an empty
    // snapshot is returned, so the caller's later checks still run.
    MeetingContextSnapshot taken(const Event& event, Instant now = snapshotsNow)
    {
        auto snapshot = testing::await(backend->snapshot(event, snapshotsBinding, now, {}));
        EXPECT_TRUE(snapshot) << (snapshot ? "" : describe(snapshot.error()).toStdString());
        return snapshot ? *snapshot : MeetingContextSnapshot{};
    }

    // Declared before the backend, because members are destroyed in reverse order and the key
    // source has to outlive the backend that uses it.
    testing::HoldingContextKeys keys;
    std::shared_ptr<ContextStoreBackend> backend;
};

TEST_F(ContextSnapshots, ASnapshotExpiresThirtyDaysAfterTheLaterOfItsMeetingsEndAndNow)
{
    // The later moment wins: a meeting that ended 10 days ago counts from now and expires at day
    // 30, while one ending in 40 days counts from its end and expires at day 70.
    struct Case {
        const char* name;
        Instant end;
        Instant expiresAt;
    } cases[] = {
        {"ended 10 days ago", snapshotsNow - 10 * snapshotsDay, snapshotsNow + 30 * snapshotsDay},
        {"ends in 40 days", snapshotsNow + 40 * snapshotsDay, snapshotsNow + 70 * snapshotsDay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snapshot = taken(snapshotsMeeting(c.end - 3600, c.end));
        const auto stored = rows(QStringLiteral("Snapshot"));
        // Looked up by id because both cases share one store, so the second round finds two
        // snapshots there.
        const auto row = std::find_if(stored.begin(), stored.end(), [&](const auto& r) { return r.id == uuidText(snapshot.id); });
        ASSERT_NE(row, stored.end());
        EXPECT_EQ(row->metadata.expiresAt, c.expiresAt);
        EXPECT_EQ(opened<MeetingContextSnapshot>(*row, QStringLiteral("snapshot")), snapshot);
    }
}

TEST_F(ContextSnapshots, TheSnapshotLinksItsOccurrenceSeriesAndPeopleInTheClear)
{
    const auto snapshot = taken(snapshotsMeeting(snapshotsNow + 3600, snapshotsNow + 7200, QStringLiteral("series-1")));
    // Fatal on a wrong count, as people[0] and people[1] are indexed below.
    ASSERT_EQ(snapshot.people.size(), 2u);
    const QString namespaceText = uuidText(account());

    const auto stored = rows(QStringLiteral("Snapshot"));
    ASSERT_EQ(stored.size(), 1u);
    const auto& metadata = stored.front().metadata;
    // The clear link is an identifier made from the namespace, the kind and the calendar's own id.
    // The kind keeps an occurrence and a series with equal ids apart, and the namespace does the
    // same for two accounts.
    EXPECT_EQ(metadata.occurrenceID, MeetingContextPolicy::identifierText(namespaceText + ":occurrence:evt-1"));
    EXPECT_EQ(metadata.seriesID, MeetingContextPolicy::identifierText(namespaceText + ":series:series-1"));
    // The people are stored as a compact JSON array of id texts, in the snapshot's own order and
    // without spaces, so the comparison is byte for byte.
    EXPECT_EQ(metadata.peopleIDs,
        QByteArray("[\"" + uuidText(snapshot.people[0].id).toUtf8() + "\",\"" + uuidText(snapshot.people[1].id).toUtf8() + "\"]"));
    // A snapshot row doesn't point to itself in this column; it is the brief revisions that fill
    // it with the id of their snapshot.
    EXPECT_TRUE(metadata.snapshotID.isEmpty());

    const auto series = rows(QStringLiteral("Series"));
    ASSERT_EQ(series.size(), 1u);
    // The snapshot's link is the id of the series row, so the two can be joined without opening
    // either payload. The original id "series-1" is found only inside the sealed series.
    EXPECT_EQ(series.front().id, metadata.seriesID);
    EXPECT_EQ(series.front().metadata, NativeContextMetadata{});
    EXPECT_EQ(opened<NativeContextSeries>(series.front(), QStringLiteral("series")),
        (NativeContextSeries{.id = "series-1", .title = "Quarterly planning", .people = {snapshot.people[0].id, snapshot.people[1].id}}));
    const auto occurrences = rows(QStringLiteral("Occurrence"));
    ASSERT_EQ(occurrences.size(), 1u);
    EXPECT_EQ(occurrences.front().id, metadata.occurrenceID);
    EXPECT_EQ(opened<NativeContextOccurrence>(occurrences.front(), QStringLiteral("occurrence")).seriesID, QStringLiteral("series-1"));
    const auto people = rows(QStringLiteral("Person"));
    ASSERT_EQ(people.size(), 2u);
    for (const auto& person : snapshot.people) {
        const auto row = std::find_if(people.begin(), people.end(), [&](const auto& r) { return r.id == uuidText(person.id); });
        ASSERT_NE(row, people.end());
        EXPECT_EQ(opened<MeetingContextPerson>(*row, QStringLiteral("person")), person);
    }
}

TEST_F(ContextSnapshots, AMeetingWithoutSeriesWritesNoSeriesRow)
{
    taken(snapshotsMeeting(snapshotsNow + 3600, snapshotsNow + 7200));

    EXPECT_TRUE(rows(QStringLiteral("Series")).empty());
    const auto stored = rows(QStringLiteral("Snapshot"));
    ASSERT_EQ(stored.size(), 1u);
    // A missing series is an empty text in the metadata, but an absent optional inside the sealed
    // occurrence, as checked below.
    EXPECT_TRUE(stored.front().metadata.seriesID.isEmpty());
    const auto occurrences = rows(QStringLiteral("Occurrence"));
    ASSERT_EQ(occurrences.size(), 1u);
    EXPECT_EQ(opened<NativeContextOccurrence>(occurrences.front(), QStringLiteral("occurrence")).seriesID, std::nullopt);
}

TEST_F(ContextSnapshots, TwoSnapshotsOfOneMeetingShareItsOccurrenceAndPersonRows)
{
    const Event meeting = snapshotsMeeting(snapshotsNow + 3600, snapshotsNow + 7200, QStringLiteral("series-1"));
    const auto first = taken(meeting);
    // Taken a minute later, well before the first one expires, so the purge that comes with a
    // snapshot leaves the first in place.
    const auto second = taken(meeting, snapshotsNow + 60);

    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(rows(QStringLiteral("Snapshot")).size(), 2u);
    EXPECT_EQ(rows(QStringLiteral("Occurrence")).size(), 1u);
    EXPECT_EQ(rows(QStringLiteral("Series")).size(), 1u);
    EXPECT_EQ(rows(QStringLiteral("Person")).size(), 2u);
    // Only the first snapshot could create the account's key.
    ASSERT_EQ(keys.requests.size(), 2u);
    // A request with create set may make a new key. The second snapshot must ask without it, as a
    // fresh key could not open the rows already sealed.
    EXPECT_TRUE(keys.requests[0].create);
    EXPECT_FALSE(keys.requests[1].create);
}

TEST_F(ContextSnapshots, ALongTitleIsCutToWholeCharactersInTheSeriesAndOccurrenceRows)
{
    // 600 user-perceived characters of two code points each.
    const QString title = QString(QStringLiteral("e\u0301")).repeated(600);
    // The title has 600 characters but 1200 UTF-16 units. The limits of 240 and 500 count whole
    // characters: a cut after 240 units would leave only 120 of them, and an odd limit could part
    // a letter from its accent.
    taken(snapshotsMeeting(snapshotsNow + 3600, snapshotsNow + 7200, QStringLiteral("series-1"), title));

    const auto seriesRows = rows(QStringLiteral("Series"));
    const auto occurrenceRows = rows(QStringLiteral("Occurrence"));
    ASSERT_EQ(seriesRows.size(), 1u);
    ASSERT_EQ(occurrenceRows.size(), 1u);
    const auto series = opened<NativeContextSeries>(seriesRows.front(), QStringLiteral("series"));
    const auto occurrence = opened<NativeContextOccurrence>(occurrenceRows.front(), QStringLiteral("occurrence"));
    EXPECT_EQ(series.title, QString(QStringLiteral("e\u0301")).repeated(240));
    EXPECT_EQ(occurrence.title, QString(QStringLiteral("e\u0301")).repeated(500));
}

TEST_F(ContextSnapshots, ASnapshotPurgesExpiredSnapshotsInItsOwnTransaction)
{
    // Expired one second before now. Nothing but the next snapshot call runs before the rows are
    // read, so that call must have removed it.
    const auto expired = seeded(snapshotsNumbered(1), snapshotsNow - 40 * snapshotsDay, snapshotsNow - 1);
    const auto kept = taken(snapshotsMeeting(snapshotsNow + 3600, snapshotsNow + 7200));

    const auto stored = rows(QStringLiteral("Snapshot"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().id, uuidText(kept.id));
    EXPECT_NE(stored.front().id, uuidText(expired.id));
}

TEST_F(ContextSnapshots, AClearWhileTheSnapshotWaitsForItsKeyFailsWithScopeAndWritesNothing)
{
    // Key requests now wait until holding is cleared, which stops the snapshot midway and opens a
    // gap for the clear.
    keys.holding = true;
    // Declared before the pending task because that task writes through the pointer to it.
    std::optional<ContextResult<MeetingContextSnapshot>> result;
    auto pending = testing::detail::storeResult(
        backend->snapshot(snapshotsMeeting(snapshotsNow + 3600, snapshotsNow + 7200), snapshotsBinding, snapshotsNow, {}), &result);
    // Runs the event loop in 2 ms steps until the key request is waiting. The check on result ends
    // the loop if the snapshot finishes without ever asking for a key, which would otherwise hang
    // the test.
    while (keys.waiting == 0 && !result)
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(2)));
    // The clear's first step: the account's counter moves on.
    testing::runTask(backend->access().run([namespaceID = account()](NativeContextStorage& storage) { ++storage.epochs()[namespaceID]; }));
    keys.holding = false;
    testing::runTask(std::move(pending));

    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    // The snapshot has to notice, once it has its key, that the account's counter changed since it
    // began. Without that check it would write rows into an account that was just cleared.
    EXPECT_EQ(result->error(), ContextRepositoryError{MeetingContextError::scope});
    EXPECT_TRUE(rows(QStringLiteral("Snapshot")).empty());
    EXPECT_TRUE(rows(QStringLiteral("Occurrence")).empty());
}

TEST_F(ContextSnapshots, AFactRemovedWhileTheSnapshotWaitsIsNotSealedIntoIt)
{
    const auto fact = [](const char* value) {
        return MeetingContextFact::explicitEntry(MeetingContextSubject::user, {}, QStringLiteral("role"), QString::fromUtf8(value),
            snapshotsNow - 3600, std::nullopt);
    };
    MeetingContextKnowledge knowledge;
    // Both facts have the same subject and label and differ in value, so the surviving one can be
    // recognised by "mentor". The first, "lead", is the one removed.
    knowledge.facts = {fact("lead"), fact("mentor")};
    const QUuid removed = knowledge.facts.front().id;
    ASSERT_TRUE(testing::await(backend->save(knowledge, snapshotsBinding, std::nullopt, {})));

    // The snapshot has read the knowledge and waits; a save removing a fact
    // (its rows and the account's snapshots deleted) lands meanwhile.
    keys.holding = true;
    std::optional<ContextResult<MeetingContextSnapshot>> result;
    auto pending = testing::detail::storeResult(
        backend->snapshot(snapshotsMeeting(snapshotsNow + 3600, snapshotsNow + 7200), snapshotsBinding, snapshotsNow, {}), &result);
    while (keys.waiting == 0 && !result)
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(2)));
    // Only the Fact row is deleted and the account's counter stays as it was, so unlike after a
    // clear the snapshot must succeed, just without the fact. The removal is awaited while the key
    // is still held, so it also needs the store to stay usable during that wait.
    auto removal = backend->access().run([removed](NativeContextStorage& storage) {
        return transaction(storage, [&](NativeContextSession& session) { return session.deleteRow(QStringLiteral("Fact"), uuidText(removed)); });
    });
    ASSERT_TRUE(testing::await(std::move(removal)));
    keys.holding = false;
    testing::runTask(std::move(pending));

    ASSERT_TRUE(result);
    ASSERT_TRUE(*result) << describe(result->error()).toStdString();
    const auto stored = rows(QStringLiteral("Snapshot"));
    ASSERT_EQ(stored.size(), 1u);
    // The returned snapshot and the sealed one are both checked, because a fact dropped from only
    // one of them would leave the caller and the store in disagreement.
    for (const auto& sealed : {**result, opened<MeetingContextSnapshot>(stored.front(), QStringLiteral("snapshot"))}) {
        ASSERT_EQ(sealed.facts.size(), 1u);
        EXPECT_EQ(sealed.facts.front().value, QStringLiteral("mentor"));
    }
}

TEST_F(ContextSnapshots, TheListingGivesTheTwentyNewestAndAnEmptyAccountNeverAsksForAKey)
{
    // An account without snapshots gives an empty list, not an error, and does so without a key,
    // since there is nothing to open.
    auto none = testing::await(backend->snapshots(snapshotsBinding, snapshotsNow, {}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(keys.requests.empty());

    // 25 snapshots; the two newest share their moment, and the one seeded
    // first has the greater id text.
    std::vector<QUuid> expected;
    // Creation times rise with the index, from now - 1000 to now - 978. Indices 5 to 22 give 18
    // expected ids, each put in front so that the newest leads; the two seeded below make it 20,
    // and indices 0 to 4 fall off the end.
    for (int index = 0; index < 23; ++index) {
        seeded(snapshotsNumbered(100 + index), snapshotsNow - 1000 + index, snapshotsNow + snapshotsDay + index);
        if (index >= 5)
            expected.insert(expected.begin(), snapshotsNumbered(100 + index));
    }
    seeded(snapshotsNumbered(900), snapshotsNow - 10, snapshotsNow + snapshotsDay);
    seeded(snapshotsNumbered(800), snapshotsNow - 10, snapshotsNow + 2 * snapshotsDay);
    // On equal creation times the snapshot numbered 900 is expected before 800.
    expected.insert(expected.begin(), {snapshotsNumbered(900), snapshotsNumbered(800)});
    expected.resize(20);

    auto listed = testing::await(backend->snapshots(snapshotsBinding, snapshotsNow, {}));
    ASSERT_TRUE(listed) << describe(listed.error()).toStdString();
    std::vector<QUuid> ids;
    for (const auto& snapshot : *listed)
        ids.push_back(snapshot.id);
    EXPECT_EQ(ids, expected);
    ASSERT_EQ(keys.requests.size(), 1u);
    // One request serves all the listed snapshots, and reading never asks for a key to be created.
    EXPECT_FALSE(keys.requests.front().create);
}

TEST_F(ContextSnapshots, AStoppedListingStillSavesItsPurge)
{
    seeded(snapshotsNumbered(1), snapshotsNow - 40 * snapshotsDay, snapshotsNow - 1);
    seeded(snapshotsNumbered(2), snapshotsNow - 10, snapshotsNow + snapshotsDay);
    std::stop_source stop;
    // Stopped before the call starts, so the listing can't return its snapshots. The expired row
    // must still go: the purge has to be committed before the stop is reported, or the error would
    // undo it.
    stop.request_stop();

    auto listed = testing::await(backend->snapshots(snapshotsBinding, snapshotsNow, stop.get_token()));

    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), ContextRepositoryError{ContextOperationCancelled{}});
    const auto stored = rows(QStringLiteral("Snapshot"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().id, uuidText(snapshotsNumbered(2)));
}

TEST_F(ContextSnapshots, ArchivingTheSameBriefTwiceKeepsOneRevisionAndAChangedFieldAddsAnother)
{
    const auto snapshot = seeded(snapshotsNumbered(1), snapshotsNow - 10, snapshotsNow + snapshotsDay);
    BriefDocument brief = snapshotsBrief(snapshot.id);
    brief.sourceRegistry = snapshotsRegistry(brief, account(), snapshot.id, snapshotsNow - 120);

    ASSERT_TRUE(testing::await(backend->archive(brief, snapshot.id, snapshotsBinding, {})));
    // The revision's id is derived from its content, so an identical brief lands on the row that
    // already exists.
    ASSERT_TRUE(testing::await(backend->archive(brief, snapshot.id, snapshotsBinding, {})));
    auto stored = rows(QStringLiteral("BriefRevision"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().metadata, (NativeContextMetadata{.snapshotID = uuidText(snapshot.id)}));
    // The registry's JSON comes back with its keys sorted, so the two are compared as sealed text.
    EXPECT_EQ(*SealedContextRows::plaintext(opened<BriefDocument>(stored.front(), QStringLiteral("brief"))),
        *SealedContextRows::plaintext(brief));

    // The slash is there for the id check below, which needs text that the escaped JSON style
    // changes. The registry carries no body id, so it can stay as it is when the body changes.
    brief.body += QStringLiteral(" See a/b.");
    ASSERT_TRUE(testing::await(backend->archive(brief, snapshot.id, snapshotsBinding, {})));
    stored = rows(QStringLiteral("BriefRevision"));
    EXPECT_EQ(stored.size(), 2u);
    // The revision's id is taken over the snapshot id and the sorted-keys JSON
    // with "\/", so the same brief maps to the same row in every version.
    const auto text = json::encode(brief, {.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Escaped});
    // Makes sure the encoded text really holds an escaped slash; without one, the id comparison
    // would pass for either slash style.
    ASSERT_TRUE(text);
    ASSERT_NE(text->find("a\\/b"), std::string::npos);
    const QString revisionID = MeetingContextPolicy::identifierText(uuidText(snapshot.id) + QString::fromStdString(*text));
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const auto& row) { return row.id == revisionID; }));
}

TEST_F(ContextSnapshots, ArchivingRefusesABriefThatIsNotTheSnapshotsOwn)
{
    // Each change starts from a brief and snapshot that fit together and alters the brief, the id
    // passed to archive, or the store.
    struct Case {
        const char* name;
        std::function<void(BriefDocument&, QUuid&, ContextSnapshots&)> change;
    } cases[] = {
        {"another account's snapshot",
         [](BriefDocument&, QUuid& id, ContextSnapshots& t) {
             id = t.seeded(snapshotsNumbered(50), snapshotsNow - 10, snapshotsNow + snapshotsDay, snapshotsOtherBinding).id;
         }},
        {"a missing snapshot", [](BriefDocument&, QUuid& id, ContextSnapshots&) { id = snapshotsNumbered(51); }},
        {"another meeting's brief", [](BriefDocument& brief, QUuid&, ContextSnapshots&) { brief.eventUID = QStringLiteral("evt-2"); }},
        {"a registry of another snapshot",
         [](BriefDocument& brief, QUuid&, ContextSnapshots&) {
             brief.sourceRegistry = snapshotsRegistry(brief, account(), snapshotsNumbered(52), snapshotsNow - 120);
         }},
        {"a registry observed after the brief",
         [](BriefDocument& brief, QUuid& id, ContextSnapshots&) {
             // One second past the generation time, the smallest step used here: a registry can't
             // list sources seen after the brief was written.
             brief.sourceRegistry = snapshotsRegistry(brief, account(), id, brief.generatedAt + 1);
         }},
    };
    const auto snapshot = seeded(snapshotsNumbered(1), snapshotsNow - 10, snapshotsNow + snapshotsDay);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QUuid snapshotID = snapshot.id;
        BriefDocument brief = snapshotsBrief(snapshot.id);
        c.change(brief, snapshotID, *this);
        // Counted after the change and just before archiving, so the difference belongs to that
        // one call.
        const auto requests = keys.requests.size();

        auto archived = testing::await(backend->archive(brief, snapshotID, snapshotsBinding, {}));

        ASSERT_FALSE(archived);
        EXPECT_EQ(archived.error(), ContextRepositoryError{MeetingContextError::scope});
        // Read without a namespace, so a revision filed under the other account would be noticed
        // too.
        EXPECT_TRUE(rows(QStringLiteral("BriefRevision"), std::nullopt).empty());
        // Another account's or a missing snapshot is refused before any key request.
        if (snapshotID != snapshot.id) {
            EXPECT_EQ(keys.requests.size(), requests);
        }
    }
}

TEST_F(ContextSnapshots, TheSourceRegistryIsTheOneRegistryArchivedWithTheSameMarkdownWhileTheSnapshotLives)
{
    // Describes one revision as offsets in seconds: generatedOffset is added to the brief's own
    // time of now - 60, observedOffset directly to now.
    struct Archived {
        double generatedOffset; // a fraction of a second leaves the Markdown as it was
        double observedOffset;
        std::optional<QUuid> bodyID;
    };
    // A snapshot is live only while its expiry is later than now: now + 1 answers, now itself
    // doesn't. Two revisions half a second apart share their Markdown; with equal registries the
    // answer is clear, but body ids 7 and 8 make it ambiguous and nothing is returned. The
    // registry observed at now + 100 needs a brief generated at now + 140, since archiving would
    // refuse an earlier one.
    struct Case {
        const char* name;
        Instant expiresAt;
        std::vector<Archived> archived;
        std::optional<int> answer; // the index of the archived brief whose registry comes back
    } cases[] = {
        {"one matching revision", snapshotsNow + 1, {{0, -120, std::nullopt}}, 0},
        {"a snapshot expiring exactly now", snapshotsNow, {{0, -120, std::nullopt}}, std::nullopt},
        {"a registry observed after now", snapshotsNow + snapshotsDay, {{200, 100, std::nullopt}}, std::nullopt},
        {"two revisions with equal registries", snapshotsNow + snapshotsDay,
         {{0, -120, snapshotsNumbered(7)}, {0.5, -120, snapshotsNumbered(7)}}, 0},
        {"two revisions with different registries", snapshotsNow + snapshotsDay,
         {{0, -120, snapshotsNumbered(7)}, {0.5, -120, snapshotsNumbered(8)}}, std::nullopt},
        {"a revision of another Markdown", snapshotsNow + snapshotsDay, {{60, -120, std::nullopt}}, std::nullopt},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round gets a new snapshot id, so revisions archived in earlier rounds can't match.
        const auto snapshot = seeded(snapshotsNumbered(1000 + round++), snapshotsNow - 10, c.expiresAt);
        std::vector<BriefSourceRegistry> registries;
        for (const auto& archived : c.archived) {
            BriefDocument brief = snapshotsBrief(snapshot.id);
            brief.generatedAt = brief.generatedAt + archived.generatedOffset;
            brief.sourceRegistry = snapshotsRegistry(brief, account(), snapshot.id, snapshotsNow + archived.observedOffset, archived.bodyID);
            registries.push_back(*json::fromValue<BriefSourceRegistry>(*brief.sourceRegistry));
            // Archived while the snapshot lives, whatever the moment asked about.
            auto put = testing::await(backend->archive(brief, snapshot.id, snapshotsBinding, {}));
            ASSERT_TRUE(put) << describe(put.error()).toStdString();
        }

        // The brief asked about carries no registry itself, so whatever comes back was found among
        // the archived revisions. No match is a successful, empty answer rather than an error.
        auto registry = testing::await(backend->sourceRegistry(snapshotsBrief(snapshot.id), snapshotsBinding, snapshotsNow, {}));

        ASSERT_TRUE(registry) << describe(registry.error()).toStdString();
        EXPECT_EQ(*registry, c.answer ? std::optional(registries[std::size_t(*c.answer)]) : std::nullopt);
    }
}

TEST_F(ContextSnapshots, ABriefPreparedFromATakenSnapshotGetsBackTheRegistryBuiltForIt)
{
    const Event meeting = snapshotsMeeting(snapshotsNow + 3600, snapshotsNow + 7200);
    const auto snapshot = taken(meeting);
    BriefDocument brief = snapshotsBrief(snapshot.id);
    // Here the registry comes from the real builder with an empty ledger instead of handwritten
    // JSON, which shows that what it produces passes the checks in archive and survives the round
    // trip unchanged.
    const auto registry = BriefSourceRegistry::build(EvidenceLedger{}, meeting, snapshot, snapshotsNow - 120, brief.body);
    ASSERT_TRUE(registry);
    brief.sourceRegistry = json::toValue(*registry);

    auto archived = testing::await(backend->archive(brief, snapshot.id, snapshotsBinding, {}));
    ASSERT_TRUE(archived) << describe(archived.error()).toStdString();
    auto found = testing::await(backend->sourceRegistry(brief, snapshotsBinding, snapshotsNow, {}));

    ASSERT_TRUE(found) << describe(found.error()).toStdString();
    EXPECT_EQ(*found, std::optional(*registry));
}

TEST_F(ContextSnapshots, TheSourceRegistryOfABriefWithoutALiveSnapshotAsksNoKey)
{
    // The first snapshot expired a second ago and the second belongs to the other account; number
    // 3, used below, is never stored.
    seeded(snapshotsNumbered(1), snapshotsNow - 10, snapshotsNow - 1);
    seeded(snapshotsNumbered(2), snapshotsNow - 10, snapshotsNow + snapshotsDay, snapshotsOtherBinding);
    const auto requests = keys.requests.size();
    BriefDocument withoutSnapshot = snapshotsBrief(snapshotsNumbered(1));
    withoutSnapshot.localContextSnapshotID.reset();

    // The four briefs name no snapshot, an expired one, another account's and a missing one. Each
    // gets an empty answer, where archiving with a snapshot that is missing or another account's
    // fails with scope, and the row's clear fields are enough to decide it without a key.
    for (const auto& brief : {withoutSnapshot, snapshotsBrief(snapshotsNumbered(1)), snapshotsBrief(snapshotsNumbered(2)),
             snapshotsBrief(snapshotsNumbered(3))}) {
        auto registry = testing::await(backend->sourceRegistry(brief, snapshotsBinding, snapshotsNow, {}));
        ASSERT_TRUE(registry);
        EXPECT_EQ(*registry, std::nullopt);
    }
    EXPECT_EQ(keys.requests.size(), requests);
}

} // namespace
} // namespace tarnwick
