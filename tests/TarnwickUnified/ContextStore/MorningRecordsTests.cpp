/*
 * Drives morning changes and reads through ContextStoreBackend and checks both the ledger it
 * returns and the sealed rows it leaves behind. MorningRecordsStore joins a backend to
 * HoldingContextKeys, so a test can see which keys were asked for, hold a request halfway, and
 * seed, damage or compare rows past the backend's rules. Many tests follow one pattern: bring the
 * store into a state, copy its rows, apply a change, then compare the result and the rows. The
 * last two hold key requests to fix the order between a waiting operation and a clear or a stop.
 */
#include "ContextStore/CheckedRowAccess.h"
#include "ContextStore/ContextStoreBackend.h"
#include "ContextStore/RecordGraphPurge.h"
#include "ContextStore/SealedContextRows.h"
#include "HoldingContextKeys.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "Support/JsonUuid.h"
#include "TarnwickCore/MorningBrief/MorningFixtures.h"
#include "TestSupport/AwaitTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>

namespace tarnwick {
namespace {

const QString morningRecordsBinding = QStringLiteral("work@example.com");
const QString morningRecordsOtherBinding = QStringLiteral("context-domain-v1:work:other@example.com");

QUuid morningRecordsNamespace(const QString& binding = morningRecordsBinding) { return MeetingContextPolicy::namespaceID(binding); }
QString morningRecordsProfile(const QString& binding = morningRecordsBinding) { return uuidText(morningRecordsNamespace(binding)); }

// The fixture's run and candidate, moved to the test account's profile.
MorningCandidate::Run morningRecordsRun()
{
    auto run = testing::morningRun();
    run.profile_id = morningRecordsProfile();
    return run;
}

// The run is replaced before acceptedReview sees the candidate, so the review belongs to the
// candidate that is published, and the review is taken before the candidate is moved away. Tests
// that call this twice rely on the two publications having different ids.
MorningPublication morningRecordsPublication()
{
    auto candidate = testing::morningCandidate();
    candidate.run = morningRecordsRun();
    const auto review = testing::acceptedReview(candidate);
    return *MorningPublication::make(std::move(candidate), review, BriefWriter::claude, testing::morningNow);
}

MorningMutation::Publish morningRecordsPublishing(const MorningPublication& publication)
{
    return MorningMutation::Publish{publication, testing::morningOccurrenceIDs(), testing::morningNow};
}

// A change that succeeded gives false, so the callers print either "applied" or the actual error
// beside a failed check.
bool morningRecordsFailedWith(const ContextResult<MorningLedger>& result, const ContextRepositoryError& expected)
{
    return !result && result.error() == expected;
}

// A repository over a store in memory, with keys a test can hold, and direct
// access to the rows for seeding, damaging and comparing them.
struct MorningRecordsStore {
    // Declared before the backend, so it is destroyed after this struct has let go of its backend.
    // The backend asks this very object for keys, which is why changing its fields during a test
    // takes effect.
    testing::HoldingContextKeys keys;
    std::shared_ptr<ContextStoreBackend> backend;

    MorningRecordsStore()
    {
        auto opened = testing::await(ContextStoreBackend::open(std::nullopt, keys));
        EXPECT_TRUE(opened);
        if (opened)
            backend = *opened;
    }

    // The default token can never be stopped, so only tests about cancelling need to pass one.
    ContextResult<MorningLedger> apply(MorningMutation::Case change, std::stop_token stop = {})
    {
        return testing::await(backend->applyMorning(MorningMutation{std::move(change)}, morningRecordsBinding, std::move(stop)));
    }
    ContextResult<MorningLedger> ledger() { return testing::await(backend->morningLedger(morningRecordsBinding, {})); }
    ContextResult<std::vector<MorningLegacyFile>> legacyFiles() { return testing::await(backend->morningLegacyFiles(morningRecordsBinding, {})); }
    ContextResult<std::optional<MorningPublication>> publication(const QUuid& id, const QString& binding = morningRecordsBinding)
    {
        return testing::await(backend->morningPublication(id, binding, {}));
    }

    // Runs a body on the store's thread in one saved transaction.
    void write(std::function<NativeContextResult<void>(NativeContextSession&)> body)
    {
        // Waiting for the result keeps the caller's locals alive until the body has run on the
        // store's thread, which lets seedMany capture by reference. It also means that write must
        // not be called while that thread is blocked by something the test itself has to release.
        auto written = backend->access().store().perform([body = std::move(body)](NativeContextStorage& storage) {
            return transaction(storage, body);
        }).result();
        ASSERT_TRUE(written);
    }

    // Puts the key straight into the map, so it exists without a request being recorded and
    // without disturbing the request counts. The reference stays valid when keys for other
    // accounts are added, because std::map does not move its elements.
    const SecretKey& keyOf(const QUuid& namespaceID)
    {
        if (!keys.keys.contains(namespaceID))
            keys.keys.emplace(namespaceID, *SecretKey::random());
        return keys.keys.at(namespaceID);
    }

    // Seals a record as the store does and writes its row.
    template <class Record>
    void seed(const QUuid& namespaceID, const QString& purpose, const QUuid& id, const Record& record)
    {
        seedMany(namespaceID, purpose, std::vector<std::pair<QUuid, Record>>{{id, record}});
    }
    // Writes all records in one transaction and bypasses applyMorning, so neither the ledger nor
    // its limits are touched. A test that needs the ledger to name these rows must seed a matching
    // ledger itself.
    template <class Record>
    void seedMany(const QUuid& namespaceID, const QString& purpose, const std::vector<std::pair<QUuid, Record>>& records)
    {
        const SecretKey& key = keyOf(namespaceID);
        write([&](NativeContextSession& session) -> NativeContextResult<void> {
            for (const auto& [id, record] : records) {
                const auto sealed = SealedContextRows::seal(record, key, namespaceID, purpose, id);
                if (!sealed)
                    return Failure{NativeContextStoreError{MeetingContextError::budget}};
                if (auto put = putRow(QStringLiteral("MorningRecord"), id, namespaceID, *sealed, {}, false, session); !put)
                    return put;
            }
            return Success{};
        });
    }

    // Deletes the row but leaves the ledger as it is, so a ledger that named the id goes on naming
    // it.
    void remove(const QUuid& id)
    {
        write([id](NativeContextSession& session) { return session.deleteRow(QStringLiteral("MorningRecord"), uuidText(id)); });
    }

    // Every MorningRecord row of the account, all columns, by id.
    std::vector<NativeContextRecord> rows(const QUuid& namespaceID = morningRecordsNamespace())
    {
        auto rows = backend->access().store().perform([namespaceID](NativeContextStorage& storage) {
            return storage.withSession([&](NativeContextSession& session) {
                return fetchRows(QStringLiteral("MorningRecord"), namespaceID, std::nullopt, session);
            });
        }).result();
        EXPECT_TRUE(rows);
        auto sorted = rows.valueOr(std::vector<NativeContextRecord>{});
        // A fixed order lets two calls be compared with ==, whatever order the rows were fetched
        // in.
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return sorted;
    }

    // What clearing the account does to its rows and its clear counter.
    void clearAccount()
    {
        const QUuid namespaceID = morningRecordsNamespace();
        auto cleared = backend->access().store().perform([namespaceID](NativeContextStorage& storage) {
            // The counter is raised in the same piece of work that deletes the rows, so nothing
            // else on the store's thread can run between the two. An operation that was waiting
            // can notice the clear by the counter even when there were no rows to delete.
            storage.epochs()[namespaceID] += 1;
            return transaction(storage, [&](NativeContextSession& session) { return deleteAllRows(namespaceID, session); });
        }).result();
        ASSERT_TRUE(cleared);
    }

    bool holdsAnyRow()
    {
        const QUuid namespaceID = morningRecordsNamespace();
        return backend->access().store().perform([namespaceID](NativeContextStorage& storage) {
            // A failed read counts as holding rows, so a test that expects an empty account fails
            // instead of passing by accident.
            return storage.withSession([&](NativeContextSession& session) { return hasRows(namespaceID, session).valueOr(true); });
        }).result();
    }

    // The fixture's prompt and publication, then a restored historical file:
    // a ledger naming a row of every kind.
    void publishAndImport(const MorningPublication& publication, const MorningLegacyFile& file)
    {
        // The order matters: a run is accepted only under the prompt in force, and a publication
        // only while a run is in progress. A failed assertion here ends this helper but not the
        // test that called it.
        ASSERT_TRUE(apply(MorningMutation::Prompt{testing::morningPrompt()}));
        ASSERT_TRUE(apply(MorningMutation::Begin{morningRecordsRun()}));
        ASSERT_TRUE(apply(morningRecordsPublishing(publication)));
        ASSERT_TRUE(apply(MorningMutation::Restore{*MorningRecovery::make(morningRecordsProfile(), {}, {}, {file})}));
    }
};

MorningLegacyFile morningRecordsLegacyFile()
{
    return *MorningLegacyFile::make(morningRecordsProfile(), QStringLiteral("run-1"), QStringLiteral("brief.md"), QStringLiteral("# Earlier brief"));
}

// Processes events while it waits, because the held key requests sleep on timers that need an
// event loop to wake them. It gives up after five seconds and then tests the condition once more,
// so a condition that never comes true fails the test instead of hanging it.
void morningRecordsWaitUntil(const std::function<bool()>& condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(condition());
}

using KeyRequests = std::vector<std::pair<QUuid, bool>>;

// Turns the requests into pairs, which can be compared and listed in one expectation; Request
// itself has no equality operator.
KeyRequests morningRecordsRequests(const testing::HoldingContextKeys& keys)
{
    KeyRequests made;
    for (const auto& request : keys.requests)
        made.emplace_back(request.owner, request.create);
    return made;
}

} // namespace

TEST(MorningRecords, AnAccountThatStoredNothingReadsWithoutAKeyButAPublicationAsksForIt)
{
    MorningRecordsStore store;
    const auto ledger = store.ledger();
    ASSERT_TRUE(ledger);
    EXPECT_EQ(*ledger, MorningLedger{});
    const auto files = store.legacyFiles();
    ASSERT_TRUE(files);
    EXPECT_TRUE(files->empty());
    // Both reads succeeded without a key, so an account with no rows is recognised before any key
    // is asked for.
    EXPECT_TRUE(store.keys.requests.empty());

    const auto publication = store.publication(QUuid::createUuid());
    ASSERT_FALSE(publication);
    EXPECT_EQ(publication.error(), ContextRepositoryError{MeetingContextError::locked});
    // The request is made with create false, so reading never brings a key into being. The
    // provider has no key for the account and answers locked, which becomes the error above.
    EXPECT_EQ(morningRecordsRequests(store.keys), (KeyRequests{{morningRecordsNamespace(), false}}));
    EXPECT_FALSE(store.holdsAnyRow());
}

TEST(MorningRecords, TheFirstPromptChangeCreatesTheKeyAndWritesTwoRowsAtRevisionOne)
{
    MorningRecordsStore store;
    const auto prompt = testing::morningPrompt();
    const auto changed = store.apply(MorningMutation::Prompt{prompt});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->revision, 1);
    EXPECT_EQ(changed->promptIDs, std::vector{prompt.id});
    EXPECT_EQ(changed->prompts, std::vector{prompt});
    // With no rows in the account there is nothing an earlier key could have sealed, so the first
    // change may create one.
    EXPECT_EQ(morningRecordsRequests(store.keys), (KeyRequests{{morningRecordsNamespace(), true}}));

    // Two rows, each sealed for its own kind and id under the account's key.
    const auto rows = store.rows();
    ASSERT_EQ(rows.size(), 2u);
    const SecretKey& key = store.keys.keys.at(morningRecordsNamespace());
    for (const auto& row : rows) {
        const auto cipher = *CipherRow::from(row);
        EXPECT_EQ(row.metadata, NativeContextMetadata{});
        // The ledger's row uses the account's namespace id as its own id, which tells it apart
        // from the prompt's row.
        if (cipher.id == morningRecordsNamespace()) {
            const auto stored = SealedContextRows::open<MorningLedger>(cipher, key, NativeContextPurposes::morningLedger);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->promptIDs, std::vector{prompt.id});
            EXPECT_TRUE(stored->prompts.empty()) << "rebuilt on reading, never stored";
        } else {
            EXPECT_EQ(cipher.id, prompt.id);
            // If the row cannot be opened, the default version takes its place and the comparison
            // fails.
            EXPECT_EQ(SealedContextRows::open<MorningPromptVersion>(cipher, key, NativeContextPurposes::morningPrompt).valueOr(MorningPromptVersion{}), prompt);
            // The purpose is part of the seal: the same row under the same key does not open as
            // another kind of record.
            EXPECT_FALSE(SealedContextRows::open<MorningPromptVersion>(cipher, key, NativeContextPurposes::morningLedger));
        }
    }

    EXPECT_EQ(store.ledger().valueOr(MorningLedger{}), *changed);
    // Marking an id that no publication has is still accepted and still raises the revision, from
    // 1 to 2.
    const auto next = store.apply(MorningMutation::MarkRead{QUuid::createUuid()});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->revision, 2);
    // Once rows exist, a newly made key could not open them, so a lost key has to show up as an
    // error and not be replaced.
    EXPECT_FALSE(store.keys.requests.back().create) << "the account holds rows now";
}

TEST(MorningRecords, PublishingTheSamePublicationTwiceWritesNothingTheSecondTime)
{
    MorningRecordsStore store;
    const auto publication = morningRecordsPublication();
    ASSERT_TRUE(store.apply(MorningMutation::Prompt{testing::morningPrompt()}));
    ASSERT_TRUE(store.apply(MorningMutation::Begin{morningRecordsRun()}));
    const auto published = store.apply(morningRecordsPublishing(publication));
    ASSERT_TRUE(published);
    // The prompt, the start of the run and the publication raise the revision by one each.
    EXPECT_EQ(published->revision, 3);
    EXPECT_EQ(published->latest, publication.id);
    EXPECT_EQ(published->unread, publication.id);
    EXPECT_FALSE(published->run);
    EXPECT_EQ(published->activeClaims, publication.candidate.claims);
    EXPECT_EQ(published->coverage, publication.candidate.coverage);

    const auto before = store.rows();
    // The first publication ended the run, and a new publication without a run is refused with
    // scope. The repeat succeeds only because the same publication is recognised as already
    // stored; even the revision stays at 3.
    const auto again = store.apply(morningRecordsPublishing(publication));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *published);
    EXPECT_EQ(store.rows(), before);

    EXPECT_EQ(store.ledger().valueOr(MorningLedger{}), *published) << "claims and coverage rebuilt from the publication row";
    EXPECT_EQ(store.publication(publication.id).valueOr(std::optional<MorningPublication>{}), publication);
    // The other account needs a key of its own, or the read would end with locked before it could
    // show that the row is not found.
    store.keyOf(morningRecordsNamespace(morningRecordsOtherBinding));
    const auto elsewhere = store.publication(publication.id, morningRecordsOtherBinding);
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(*elsewhere) << "another account's row is not this account's";
}

TEST(MorningRecords, ARestorePutsOlderPromptVersionsFirstAndKeepsThePromptInForce)
{
    MorningRecordsStore store;
    const auto current = MorningPromptVersion::make(QStringLiteral("My own instructions."), testing::morningNow, false);
    const auto older = testing::morningPrompt();
    const auto file = morningRecordsLegacyFile();
    ASSERT_TRUE(store.apply(MorningMutation::Prompt{current}));

    const auto restored = store.apply(MorningMutation::Restore{*MorningRecovery::make(morningRecordsProfile(), {older}, {}, {file})});
    ASSERT_TRUE(restored);
    // The restored version goes before the one already there although it arrives later. Appending
    // it would have made it the newest and so the one in force.
    EXPECT_EQ(restored->prompts, (std::vector{older, current}));
    EXPECT_EQ(restored->promptIDs, (std::vector{older.id, current.id}));
    EXPECT_EQ(restored->prompt(), current);
    EXPECT_EQ(restored->legacyIDs, std::optional(std::vector{file.id}));
    // The change brings in a prompt version and a file but counts as one revision, from 1 to 2.
    EXPECT_EQ(restored->revision, 2);

    EXPECT_EQ(store.ledger().valueOr(MorningLedger{}), *restored);
    EXPECT_EQ(store.legacyFiles().valueOr(std::vector<MorningLegacyFile>{}), std::vector{file});
    // Two prompt versions, the file and the ledger.
    EXPECT_EQ(store.rows().size(), 4u);
}

TEST(MorningRecords, TheNineHundredAndFirstPublicationDeletesTheOldestRowInTheSameChange)
{
    MorningRecordsStore store;
    const QUuid account = morningRecordsNamespace();
    const auto prompt = testing::morningPrompt();
    store.seed(account, NativeContextPurposes::morningPrompt, prompt.id, prompt);
    // 900 earlier briefs: small stand-ins, as stored records are not checked
    // again, and the fixture's brief as the latest.
    std::vector<std::pair<QUuid, MorningPublication>> earlier;
    // The ledger is seeded with a run in progress, since the publication below would be refused
    // without one.
    MorningLedger ledger{.promptIDs = {prompt.id}, .run = morningRecordsRun()};
    for (int index = 0; index < 900; ++index) {
        // Only the last entry has to be complete, because reading the ledger rebuilds the claims
        // and coverage from the latest publication.
        auto record = index == 899 ? morningRecordsPublication() : MorningPublication{.id = QUuid::createUuid(), .writer = BriefWriter::claude};
        earlier.emplace_back(record.id, record);
        ledger.publications.push_back(record.id);
    }
    ledger.latest = ledger.publications.back();
    store.seedMany(account, NativeContextPurposes::morningPublication, earlier);
    // The ledger is stored under the account's own id, where the backend looks for it.
    store.seed(account, NativeContextPurposes::morningLedger, account, ledger);

    const auto publication = morningRecordsPublication();
    const auto published = store.apply(morningRecordsPublishing(publication));
    ASSERT_TRUE(published);
    EXPECT_EQ(published->publications.size(), 900u);
    // The new id makes 901, so earlier[0] drops out, earlier[1] becomes the first and the count is
    // 900 again.
    EXPECT_EQ(published->publications.front(), earlier[1].first);
    EXPECT_EQ(published->publications.back(), publication.id);

    const auto rows = store.rows();
    EXPECT_EQ(rows.size(), 902u) << "900 publications, the prompt version and the ledger";
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const auto& row) { return row.id == uuidText(earlier[0].first); }));

    // Every read and the next change find every row the ledger names.
    EXPECT_EQ(store.ledger().valueOr(MorningLedger{}), *published);
    EXPECT_TRUE(store.legacyFiles());
    EXPECT_EQ(store.publication(publication.id).valueOr(std::optional<MorningPublication>{}), publication);
    // An id the ledger no longer names reads as an empty result, not as a storage error.
    const auto oldest = store.publication(earlier[0].first);
    ASSERT_TRUE(oldest);
    EXPECT_FALSE(*oldest);
    EXPECT_TRUE(store.apply(MorningMutation::MarkRead{publication.id}));
}

TEST(MorningRecords, TheHundredAndFirstPromptVersionDeletesTheOldestRowInTheSameChange)
{
    MorningRecordsStore store;
    const QUuid account = morningRecordsNamespace();
    std::vector<std::pair<QUuid, MorningPromptVersion>> earlier;
    MorningLedger ledger;
    for (int index = 0; index < 100; ++index) {
        const auto version = MorningPromptVersion::make(QStringLiteral("Instructions %1.").arg(index), testing::morningNow, false);
        earlier.emplace_back(version.id, version);
        // The oldest version is at index 0 and the one in force at the end, the order in which the
        // ledger drops and adds versions.
        ledger.promptIDs.push_back(version.id);
    }
    store.seedMany(account, NativeContextPurposes::morningPrompt, earlier);
    store.seed(account, NativeContextPurposes::morningLedger, account, ledger);

    const auto next = MorningPromptVersion::make(QStringLiteral("Newest instructions."), testing::morningNow, false);
    const auto changed = store.apply(MorningMutation::Prompt{next});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->prompts.size(), 100u);
    // The 101st version pushes out earlier[0], leaving earlier[1] at the front and the new version
    // in force at the back.
    EXPECT_EQ(changed->promptIDs.front(), earlier[1].first);
    EXPECT_EQ(changed->prompt(), next);
    const auto rows = store.rows();
    EXPECT_EQ(rows.size(), 101u) << "100 prompt versions and the ledger";
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](const auto& row) { return row.id == uuidText(earlier[0].first); }));
    EXPECT_EQ(store.ledger().valueOr(MorningLedger{}), *changed);
}

TEST(MorningRecords, ALedgerNamingAMissingRowFailsWithStorage)
{
    const auto publication = morningRecordsPublication();
    const auto file = morningRecordsLegacyFile();
    // The three flags say which operations still work once the row is gone. A ledger read and a
    // change both need the prompt versions and the latest publication, while the historical files
    // are opened only by the read that returns them.
    struct Case {
        const char* name;
        QUuid removed;
        bool ledgerReads;
        bool filesRead;
        bool changes; // a change that reads no historical file
    } cases[] = {
        {"a prompt version", testing::morningPrompt().id, false, false, false},
        {"the latest publication", publication.id, false, false, false},
        {"a historical file", file.id, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MorningRecordsStore store;
        store.publishAndImport(publication, file);
        store.remove(c.removed);
        // Copied after the row is removed, so the comparison below shows only what the change did.
        const auto before = store.rows();

        const auto ledger = store.ledger();
        const auto files = store.legacyFiles();
        const auto changed = store.apply(MorningMutation::MarkRead{publication.id});
        EXPECT_EQ(bool(ledger), c.ledgerReads);
        EXPECT_EQ(bool(files), c.filesRead);
        EXPECT_EQ(bool(changed), c.changes);
        // A null pointer stands for a result that succeeded and is skipped.
        for (const auto* failed : {ledger ? nullptr : &ledger.error(), changed ? nullptr : &changed.error()}) {
            if (failed) {
                EXPECT_EQ(*failed, ContextRepositoryError{MeetingContextError::storage});
            }
        }
        if (!files) {
            EXPECT_EQ(files.error(), ContextRepositoryError{MeetingContextError::storage});
        }
        // A change that goes through rewrites the ledger's row, so the rows are compared only
        // where it was refused.
        if (!c.changes) {
            EXPECT_EQ(store.rows(), before);
        }
    }
}

TEST(MorningRecords, ARefusedChangeLeavesEveryRowByteForByte)
{
    const auto publication = morningRecordsPublication();
    const auto file = morningRecordsLegacyFile();
    const auto another = morningRecordsPublication();
    const auto olderPrompt = MorningPromptVersion::make(QStringLiteral("Earlier instructions."), testing::morningNow, false);
    std::stop_source stopped;
    stopped.request_stop();
    // Each case starts from a fresh store filled by publishAndImport, runs its own preparation if
    // it has one, and names the one error its change must give.
    struct Case {
        const char* name;
        std::function<void(MorningRecordsStore&)> prepare;
        MorningMutation::Case change;
        std::stop_token stop;
        ContextRepositoryError error;
    } cases[] = {
        {"a prompt over 12,000 bytes", {}, MorningMutation::Prompt{MorningPromptVersion::make(QString(12001, 'p'), testing::morningNow, false)}, {},
            MeetingContextError::budget},
        {"a publication without a run in progress", {}, morningRecordsPublishing(another), {}, MeetingContextError::scope},
        {"a run under another prompt", {},
            MorningMutation::Begin{[] {
                auto run = morningRecordsRun();
                run.prompt_sha256 = QString(64, '0');
                return run;
            }()},
            {}, MeetingContextError::scope},
        // The prompt version is written before the publication's id turns
        // out to be another account's, and goes with the rest.
        {"a restored record whose id another account holds",
            [&](MorningRecordsStore& store) {
                store.seed(morningRecordsNamespace(morningRecordsOtherBinding), NativeContextPurposes::morningPublication, another.id, another);
            },
            MorningMutation::Restore{*MorningRecovery::make(morningRecordsProfile(), {olderPrompt}, {another}, {})}, {}, MeetingContextError::scope},
        {"a prompt row sealed for another row",
            [&](MorningRecordsStore& store) {
                const auto rows = store.rows();
                const auto fromPublication = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.id == uuidText(publication.id); });
                auto damaged = *std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.id == uuidText(testing::morningPrompt().id); });
                // Both rows belong to the same account and so share its key; only the purpose and
                // the row id differ. Opening the moved payload fails because those two are bound
                // into the seal, and the failure is reported as such and not as a storage error.
                damaged.payload = fromPublication->payload;
                store.write([damaged](NativeContextSession& session) { return session.upsert(QStringLiteral("MorningRecord"), damaged); });
            },
            MorningMutation::MarkRead{publication.id}, {}, SealAuthenticationFailure{}},
        {"a stop requested by the caller", {}, MorningMutation::MarkRead{publication.id}, stopped.get_token(), ContextOperationCancelled{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MorningRecordsStore store;
        store.publishAndImport(publication, file);
        if (c.prepare)
            c.prepare(store);
        // Taken after the preparation, so seeded or damaged rows belong to the state that must
        // survive. The rows are those of the test account only; a row seeded for the other account
        // is not in the comparison.
        const auto before = store.rows();
        const auto refused = store.apply(c.change, c.stop);
        EXPECT_TRUE(morningRecordsFailedWith(refused, c.error)) << (refused ? "applied" : describe(refused.error()).toStdString());
        EXPECT_EQ(store.rows(), before);
    }
}

TEST(MorningRecords, AChangeInterruptedWhileItWaitsForItsKeyWritesNothing)
{
    struct Case {
        const char* name;
        bool clear; // else the caller stops the change
        ContextRepositoryError error;
    } cases[] = {
        {"the account cleared", true, MeetingContextError::scope},
        {"the caller stopping", false, ContextOperationCancelled{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MorningRecordsStore store;
        std::stop_source stop;
        // Set before the change starts, so its key request cannot slip through.
        store.keys.holding = true;
        auto waiting = store.backend->applyMorning(MorningMutation{MorningMutation::Prompt{testing::morningPrompt()}}, morningRecordsBinding,
            stop.get_token());
        // Once the request is counted as waiting, the change has begun and has not yet got its
        // key, which is the moment both cases need.
        morningRecordsWaitUntil([&] { return store.keys.waiting == 1; });
        // The account is still empty, so clearing it deletes nothing and the raised counter is the
        // only sign of it. The key is then created and handed over as usual, and the change must
        // still refuse to write.
        if (c.clear)
            store.clearAccount();
        else
            stop.request_stop();
        store.keys.holding = false;
        const auto result = testing::await(std::move(waiting));
        EXPECT_TRUE(morningRecordsFailedWith(result, c.error)) << (result ? "applied" : describe(result.error()).toStdString());
        // Checks the store itself, as an error alone would not show that no row was left behind.
        EXPECT_FALSE(store.holdsAnyRow());
        // The fallback differs from an empty ledger, so a failed read cannot pass for one.
        EXPECT_EQ(store.ledger().valueOr(MorningLedger{.revision = -1}), MorningLedger{});
    }
}

// The files are read after a second key request; a clear while it waits is
// the account changing under the read, not a damaged ledger.
TEST(MorningRecords, AClearWhileTheFilesWaitForTheirKeyFailsWithScope)
{
    MorningRecordsStore store;
    store.publishAndImport(morningRecordsPublication(), morningRecordsLegacyFile());
    // Seeding made requests of its own, so later counts are taken relative to this number.
    const auto asked = store.keys.requests.size();
    store.keys.holding = true;
    auto reading = store.backend->morningLegacyFiles(morningRecordsBinding, {});
    // This first request is for the ledger; the one for the files comes only after the ledger has
    // been read.
    morningRecordsWaitUntil([&] { return store.keys.waiting == 1; });
    // The ledger's own request goes through while the store's thread waits
    // at a gate, so the files' request is held once the gate opens.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Blocks the store's thread until the gate opens. The result must not be waited for here,
    // because this thread is the one that opens the gate. The shared future can be copied into the
    // work, which a plain future cannot.
    store.backend->access().store().perform([opened](NativeContextStorage&) { opened.wait(); });
    store.keys.holding = false;
    // The ledger's request has now been answered, but reading the ledger needs the store's thread
    // and queues behind the gate. That leaves time to hold requests again; without the gate, the
    // files' request could be answered before the next line took effect.
    morningRecordsWaitUntil([&] { return store.keys.waiting == 0; });
    store.keys.holding = true;
    gate.set_value();
    // A count of asked + 2 proves that the waiting request is the second one and not the ledger's.
    morningRecordsWaitUntil([&] { return store.keys.waiting == 1 && store.keys.requests.size() == asked + 2; });
    // This waits for work on the store's thread, so it can return only because the held key
    // request does not occupy that thread.
    store.clearAccount();
    store.keys.holding = false;
    const auto files = testing::await(std::move(reading));
    ASSERT_FALSE(files);
    // The ledger read before the clear still names a file whose row is now gone. That alone would
    // look like the storage error of a damaged ledger, so the clear has to be noticed before the
    // absent row is judged.
    EXPECT_EQ(files.error(), ContextRepositoryError{MeetingContextError::scope});
}

} // namespace tarnwick
