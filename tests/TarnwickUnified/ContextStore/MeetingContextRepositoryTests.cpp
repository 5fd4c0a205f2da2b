/*
 * Checks how an account's meeting knowledge is read, saved, pruned, cleared and reset, first on a
 * ContextStoreBackend in memory and then on a NativeMeetingContextStore, mostly over files in a
 * temporary folder. Both take HoldingContextKeys, whose request list shows whether a refusal came
 * before a key was asked for, and whose hold parks an operation in its key request while the test
 * clears, stops, closes or resets. Small helpers build facts, knowledge and the revision base of
 * an edit, and RepositoryFixture awaits the usual calls so that test bodies read in plain order.
 * Where two operations must overlap, a test keeps the unawaited task and, if a key is held, runs
 * the event loop until the keys report it waiting. Tables of cases that write build a new fixture
 * or folder per case, since leftover rows would change the next outcome; the pruning table instead
 * puts its cases in one account on purpose.
 */
#include "ContextStore/NativeMeetingContextStore.h"

#include "ContextStore/CheckedRowAccess.h"
#include "ContextStore/ContextStoreBackend.h"
#include "ContextStore/KnowledgeOperations.h"
#include "ContextStore/NativeContextStoreFiles.h"
#include "ContextStore/RecordGraphPurge.h"
#include "MeetingBriefs/MeetingContextPolicy.h"
#include "MeetingBriefs/MeetingPreparationPreference.h"
#include "Support/JsonUuid.h"
#include "TimelinePresentation/GreetingName.h"

#include "HoldingContextKeys.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/Skips.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <unistd.h>

namespace tarnwick {
namespace {

// Two bindings give two namespaces, so a test can show that work on one account leaves the other's
// rows alone.
const QString repositoryAccount = QStringLiteral("google:work@example.com");
const QString repositoryOther = QStringLiteral("google:other@example.com");
// A fixed moment passed in as now, which keeps boundary cases such as now and now + 1 exact
// however long the test runs.
constexpr Instant repositoryNow{800000000};

// A success counts as a mismatch, so an operation that should have been refused fails the check.
// Callers pass a MeetingContextError or a ContextOperationCancelled, which converts to the wider
// error type.
template <class T>
bool repositoryFailedWith(const ContextResult<T>& result, const ContextRepositoryError& expected)
{
    return !result && result.error() == expected;
}

// Text for failure messages. Success is tested first because a result that holds a value has no
// error to describe.
template <class T>
std::string repositoryWhy(const ContextResult<T>& result)
{
    return result ? std::string("succeeded") : describe(result.error()).toStdString();
}

// Without an id the fact keeps the one explicitEntry gave it. The cases with 200 facts rely on
// those ids being distinct, while a test that cares about order passes its own.
MeetingContextFact repositoryFact(const QString& value, std::optional<QUuid> id = std::nullopt)
{
    auto fact = MeetingContextFact::explicitEntry(MeetingContextSubject::user, {}, QStringLiteral("role"), value,
        repositoryNow - 3600, std::nullopt);
    if (id)
        fact.id = *id;
    return fact;
}

// The shape saveGreetingFact accepts: the user as subject, the greeting predicate and generated
// evidence alone. Id and revision are left to the type's defaults, so a test that wants to replace
// a stored greeting must copy it, which keeps the id, and set a new revision.
MeetingContextFact repositoryGreeting(const QString& name)
{
    MeetingContextFact fact{
        .subject = MeetingContextSubject::user,
        .predicate = GreetingName::factPredicate,
        .value = name,
        .confidence = 0.6,
        .evidence = {MeetingContextEvidence::make(MeetingContextEvidence::Source::generated, GreetingName::factEvidenceLocator,
            repositoryNow - 60)},
    };
    return fact;
}

// Pads the number with zeros to twelve digits, so 12 ends in 000000000012 and 9 in 000000000009.
// The text order of the ids then equals the order of the numbers, for non-negative numbers of up
// to twelve digits.
QUuid repositoryNumberedID(int number)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(number, 12, 10, QLatin1Char('0')));
}

// The default name keeps the profile from being empty, so a load can tell a stored profile from a
// missing one.
MeetingContextKnowledge repositoryKnowledge(std::vector<MeetingContextFact> facts, const QString& name = QStringLiteral("Ada"))
{
    MeetingContextKnowledge knowledge;
    knowledge.profile.name = name;
    knowledge.facts = std::move(facts);
    return knowledge;
}

// Drops the order of the facts, for checks that ask whether an id is still stored.
QSet<QUuid> repositoryIDs(const MeetingContextKnowledge& knowledge)
{
    QSet<QUuid> ids;
    for (const auto& fact : knowledge.facts)
        ids.insert(fact.id);
    return ids;
}

// The base an edit of `knowledge` hands the save.
FactRevisions repositoryBase(const MeetingContextKnowledge& knowledge)
{
    // Take the base before changing the edit's facts. It must hold the revisions as they were
    // loaded; taken later, it would list a new revision as the one the edit started from, and the
    // save could not see that the edit changed that fact.
    FactRevisions base;
    for (const auto& fact : knowledge.facts)
        base.emplace(fact.id, fact.revision);
    return base;
}

// A repository over a store in memory, with keys that count their requests.
struct RepositoryFixture {
    // Declared before the repository and therefore destroyed after it. The backend goes on using
    // this very object, which is why a test can set `holding` long after the open.
    testing::HoldingContextKeys keys;
    std::shared_ptr<ContextStoreBackend> repository;

    RepositoryFixture()
    {
        // No location means a store in memory. The check below is an EXPECT because gtest's fatal
        // ASSERT macros return from the function and cannot be used in a constructor.
        auto opened = testing::await(ContextStoreBackend::open(std::nullopt, keys));
        EXPECT_TRUE(opened);
        repository = *opened;
    }

    // A failed count is recorded and gives an empty map. Reading it with `[]` then yields 0, while
    // `at` throws, so `at` is the stricter way to read an entity's count.
    std::map<QString, int> counts(const QString& binding = repositoryAccount)
    {
        auto counted = testing::await(repository->recordCounts(binding));
        EXPECT_TRUE(counted) << repositoryWhy(counted);
        return counted ? *counted : std::map<QString, int>{};
    }

    // Rows put directly, without sealing, where the test needs only their
    // presence or their number.
    void seedRows(const QString& entity, const QString& binding, int count, NativeContextMetadata metadata = {})
    {
        const QUuid namespaceID = MeetingContextPolicy::namespaceID(binding);
        // Goes to the storage directly and asks for no key, so a test can still require an empty
        // request list afterwards. The rows share one transaction, and the first failed put ends
        // it with its error.
        auto seeded = testing::await(repository->access().run([=](NativeContextStorage& storage) {
            return transaction(storage, [&](NativeContextSession& session) -> NativeContextResult<void> {
                for (int index = 0; index < count; ++index) {
                    if (auto put = putRow(entity, QUuid::createUuid(), namespaceID, "sealed", metadata, false, session); !put)
                        return put;
                }
                return Success{};
            });
        }));
        // A failure here leaves this helper but not the test that called it, which runs on with
        // the failure recorded.
        ASSERT_TRUE(seeded);
    }

    // A snapshot row and one brief revision archived against it.
    void seedSnapshotWithRevision(const QString& binding = repositoryAccount)
    {
        seedRows(QStringLiteral("Snapshot"), binding, 1, {.expiresAt = repositoryNow + 86400});
        seedRows(QStringLiteral("BriefRevision"), binding, 1);
    }

    // `basedOn` picks between two kinds of save. Without it the given facts replace the account's
    // whole set; with it, the save compares the edit with the revisions it started from and keeps
    // what others stored meanwhile. The empty stop token can never request a stop.
    ContextResult<void> save(MeetingContextKnowledge knowledge, std::optional<FactRevisions> basedOn = std::nullopt,
        const QString& binding = repositoryAccount)
    {
        return testing::await(repository->save(std::move(knowledge), binding, std::move(basedOn), {}));
    }

    // A failed load is recorded and gives empty knowledge, so a later check for emptiness may pass
    // although the test has already failed.
    MeetingContextKnowledge load(const QString& binding = repositoryAccount)
    {
        auto loaded = testing::await(repository->knowledge(binding, {}));
        EXPECT_TRUE(loaded) << repositoryWhy(loaded);
        return loaded ? *loaded : MeetingContextKnowledge{};
    }
};

// Lets the event loop run until `done` holds (a held key request started, say).
template <class Done>
void repositorySpinUntil(Done done)
{
    // A held key request polls with a timer on the event loop, so the loop has to run for it to
    // make progress. With a sleep of 1 ms in each of 5000 rounds, a condition that stays false is
    // given up after five seconds or more.
    for (int round = 0; round < 5000 && !done(); ++round) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    // Asks once more, so a condition met in the last round still counts. A failure leaves only
    // this helper and the calling test continues.
    ASSERT_TRUE(done());
}


// With no rows there is nothing to unseal. Were a key requested without `create`, the keys would
// answer locked, so these calls would fail for an account that had merely stored nothing yet.
TEST(MeetingContextRepository, AnAccountThatStoredNothingIsReadWithoutAKey)
{
    RepositoryFixture f;
    const auto knowledge = f.load();
    EXPECT_TRUE(knowledge.profile.isEmpty());
    EXPECT_TRUE(knowledge.facts.empty());
    EXPECT_TRUE(testing::await(f.repository->pruneExpiredPreferences(repositoryAccount, repositoryNow, {})));
    EXPECT_TRUE(f.keys.requests.empty());
}

TEST(MeetingContextRepository, MoreThanTwoHundredStoredFactsAreOverBudgetBeforeAnyKey)
{
    RepositoryFixture f;
    // One more than the limit of 200. These rows were not sealed with any key, so the budget error
    // and the empty request list together show that rows are counted before anything is unsealed.
    f.seedRows(QStringLiteral("Fact"), repositoryAccount, 201);
    EXPECT_TRUE(repositoryFailedWith(testing::await(f.repository->knowledge(repositoryAccount, {})), MeetingContextError::budget));
    EXPECT_TRUE(f.keys.requests.empty());
}

TEST(MeetingContextRepository, FactsComeBackSortedByIdTextAndWithoutAProfileRowTheProfileIsEmpty)
{
    RepositoryFixture f;
    std::vector<MeetingContextFact> facts;
    // Saved out of order, so that neither the order of insertion nor its reverse would pass. The
    // padded ids sort as 1, 3, 9, 12, and the value of a fact repeats its number to make the
    // result readable.
    for (int number : {9, 3, 12, 1})
        facts.push_back(repositoryFact(QString::number(number), repositoryNumberedID(number)));
    ASSERT_TRUE(f.save(repositoryKnowledge(facts)));

    const auto loaded = f.load();
    std::vector<QString> order;
    for (const auto& fact : loaded.facts)
        order.push_back(fact.value);
    EXPECT_EQ(order, (std::vector<QString>{"1", "3", "9", "12"}));
    EXPECT_EQ(loaded.profile.name, "Ada");

    const QUuid namespaceID = MeetingContextPolicy::namespaceID(repositoryAccount);
    // Deletes the profile row beneath the repository while the four fact rows stay, which leaves a
    // load with facts but no profile to read.
    ASSERT_TRUE(testing::await(f.repository->access().run([namespaceID](NativeContextStorage& storage) {
        return transaction(storage, [&](NativeContextSession& session) { return deleteRows(QStringLiteral("Profile"), namespaceID, session); });
    })));
    const auto withoutProfile = f.load();
    EXPECT_TRUE(withoutProfile.profile.isEmpty());
    EXPECT_EQ(withoutProfile.facts.size(), 4u);
}

TEST(MeetingContextRepository, ASaveHoldsAtMostTwoHundredFactsWithDistinctIds)
{
    struct Case {
        const char* name;
        int facts;
        bool duplicate;
        bool saved;
    };
    // The repeated id comes with just two facts, so its refusal cannot be due to the limit. Both
    // refusals use the same error, budget.
    const Case cases[] = {
        {"two hundred", 200, false, true},
        {"two hundred and one", 201, false, false},
        {"a repeated id", 2, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepositoryFixture f;
        std::vector<MeetingContextFact> facts;
        for (int index = 0; index < c.facts; ++index)
            facts.push_back(repositoryFact(QString::number(index)));
        if (c.duplicate)
            facts.back().id = facts.front().id;

        const auto saved = f.save(repositoryKnowledge(facts));
        if (c.saved) {
            EXPECT_TRUE(saved) << repositoryWhy(saved);
            EXPECT_EQ(f.load().facts.size(), std::size_t(c.facts));
        } else {
            EXPECT_TRUE(repositoryFailedWith(saved, MeetingContextError::budget));
            // The facts are checked before the key is requested. Otherwise a refused first save
            // would leave a new key behind for an account without rows.
            EXPECT_TRUE(f.keys.requests.empty());
            // A profile was part of the refused knowledge, so a count of 0 shows that it was not
            // written ahead of the facts.
            EXPECT_EQ(f.counts()[QStringLiteral("Profile")], 0);
        }
    }
}

TEST(MeetingContextRepository, OnlyTheFirstWriteOfAnEmptyAccountCreatesItsKey)
{
    RepositoryFixture f;
    ASSERT_TRUE(f.save(repositoryKnowledge({repositoryFact("lead")})));
    ASSERT_EQ(f.keys.requests.size(), 1u);
    // The account had no rows, so nothing could be sealed under an earlier key and making one
    // loses nothing.
    EXPECT_TRUE(f.keys.requests[0].create);

    // Rows without a key: the missing key is reported, never made anew.
    f.seedSnapshotWithRevision(repositoryOther);
    const auto before = f.counts(repositoryOther);
    EXPECT_TRUE(repositoryFailedWith(f.save(repositoryKnowledge({repositoryFact("lead")}), std::nullopt, repositoryOther),
        MeetingContextError::locked));
    ASSERT_EQ(f.keys.requests.size(), 2u);
    // Rows exist, so the key is requested without `create` and the keys, having none for this
    // owner, answer locked. A newly made key could not open rows sealed under another one.
    EXPECT_FALSE(f.keys.requests[1].create);
    EXPECT_FALSE(f.keys.keys.contains(MeetingContextPolicy::namespaceID(repositoryOther)));
    EXPECT_EQ(f.counts(repositoryOther), before);
}

TEST(MeetingContextRepository, PruningDeletesOnlyLapsedPreferencesTheUserSet)
{
    // explicitEntry supplies the evidence entry that `front()` needs; its source and the status
    // are then overwritten so that cases can vary one condition at a time.
    const auto preference = [](MeetingContextEvidence::Source source, Instant observed, MeetingContextFactStatus status,
                                std::optional<Instant> validUntil) {
        auto fact = MeetingContextFact::explicitEntry(MeetingContextSubject::occurrence, QStringLiteral("event-1"),
            QString::fromLatin1(MeetingPreparationPreference::predicate), QStringLiteral("general"), observed, validUntil);
        fact.evidence.front().source = source;
        fact.status = status;
        return fact;
    };
    using Source = MeetingContextEvidence::Source;
    using Status = MeetingContextFactStatus;
    struct Case {
        const char* name;
        MeetingContextFact fact;
        bool deleted;
    };
    // The end itself counts as lapsed: an end at now is deleted, one at now + 1 is kept. A
    // superseded preference goes even though its end is still 100 ahead. Generated evidence, or
    // user evidence dated after now, does not make a fact one the user set, so those two stay
    // although they ended 5 before now.
    const Case cases[] = {
        {"ending exactly now", preference(Source::user, repositoryNow - 10, Status::active, repositoryNow), true},
        {"ending after now", preference(Source::user, repositoryNow - 10, Status::active, repositoryNow + 1), false},
        {"only generated evidence", preference(Source::generated, repositoryNow - 10, Status::active, repositoryNow - 5), false},
        {"user evidence observed after now", preference(Source::user, repositoryNow + 10, Status::active, repositoryNow - 5), false},
        {"active without an end", preference(Source::user, repositoryNow - 10, Status::active, std::nullopt), false},
        {"superseded, ending later", preference(Source::user, repositoryNow - 10, Status::superseded, repositoryNow + 100), true},
        {"an ordinary fact that ended", [] {
             auto fact = repositoryFact("lead");
             fact.validUntil = repositoryNow - 100;
             return fact;
         }(), false},
    };
    RepositoryFixture f;
    std::vector<MeetingContextFact> facts;
    for (const auto& c : cases)
        facts.push_back(c.fact);
    // The cases share one account and one pruning run, so a run that deletes too widely shows up
    // in the facts that should have stayed.
    ASSERT_TRUE(f.save(repositoryKnowledge(facts)));

    ASSERT_TRUE(testing::await(f.repository->pruneExpiredPreferences(repositoryAccount, repositoryNow, {})));
    const auto kept = repositoryIDs(f.load());
    for (const auto& c : cases)
        EXPECT_EQ(!kept.contains(c.fact.id), c.deleted) << c.name;

    // An empty binding names no account, and against an infinite now every finite end would have
    // passed. Both are refused as invalid instead of being acted on.
    EXPECT_TRUE(repositoryFailedWith(testing::await(f.repository->pruneExpiredPreferences(QString(), repositoryNow, {})),
        MeetingContextError::invalid));
    EXPECT_TRUE(repositoryFailedWith(testing::await(f.repository->pruneExpiredPreferences(repositoryAccount,
                                         Instant{std::numeric_limits<double>::infinity()}, {})),
        MeetingContextError::invalid));
}

// saveGreetingFact compares the stored revision with the expected one before it writes. A mismatch
// is no error: the call succeeds and returns false. Expecting nothing means that the greeting must
// not be stored yet, so two writers cannot both believe they were first.
TEST(MeetingContextRepository, TheGreetingFactIsWrittenOnlyOverTheRevisionItExpects)
{
    struct Case {
        const char* name;
        bool stored;
        // Names the kind of expectation, because the revision itself does not exist until the loop
        // has built the greeting for its case.
        enum { none, storedRevision, otherRevision } expected;
        bool written;
    };
    const Case cases[] = {
        {"nothing stored, nothing expected", false, Case::none, true},
        {"nothing stored, a revision expected", false, Case::otherRevision, false},
        {"stored, its revision expected", true, Case::storedRevision, true},
        {"stored, another revision expected", true, Case::otherRevision, false},
        {"stored, nothing expected", true, Case::none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepositoryFixture f;
        const auto first = repositoryGreeting(QStringLiteral("No name resolved"));
        if (c.stored) {
            ASSERT_TRUE(testing::await(f.repository->saveGreetingFact(first, repositoryAccount, std::nullopt, {})));
        }
        // The copy keeps the id and changes revision and value. A successful write over a stored
        // greeting must therefore leave one fact equal to `next`, not two facts side by side.
        auto next = first;
        next.revision = QUuid::createUuid();
        next.value = QStringLiteral("Jane");
        std::optional<QUuid> expected;
        if (c.expected == Case::storedRevision)
            expected = first.revision;
        else if (c.expected == Case::otherRevision)
            expected = QUuid::createUuid();

        const auto written = testing::await(f.repository->saveGreetingFact(next, repositoryAccount, expected, {}));
        ASSERT_TRUE(written) << repositoryWhy(written);
        EXPECT_EQ(*written, c.written);
        const auto facts = f.load().facts;
        if (c.written)
            EXPECT_EQ(facts, std::vector<MeetingContextFact>{next});
        else
            EXPECT_EQ(facts, c.stored ? std::vector<MeetingContextFact>{first} : std::vector<MeetingContextFact>{});
    }
}

// The three facts each break one condition. The last keeps its generated evidence and gains a user
// entry, so a single entry from the user is enough to refuse it. The refusal comes before any key
// request.
TEST(MeetingContextRepository, TheGreetingFactIsRefusedWhenItIsNotTheGeneratedGreeting)
{
    auto wrongSubject = repositoryGreeting("Jane");
    wrongSubject.subject = MeetingContextSubject::person;
    wrongSubject.subjectKey = QStringLiteral("jane@example.com");
    auto wrongPredicate = repositoryGreeting("Jane");
    wrongPredicate.predicate = QStringLiteral("greeting.givenName");
    auto userEvidence = repositoryGreeting("Jane");
    userEvidence.evidence.push_back(MeetingContextEvidence::make(MeetingContextEvidence::Source::user, "typed", repositoryNow));
    RepositoryFixture f;
    for (const auto& fact : {wrongSubject, wrongPredicate, userEvidence})
        EXPECT_TRUE(repositoryFailedWith(testing::await(f.repository->saveGreetingFact(fact, repositoryAccount, std::nullopt, {})),
            MeetingContextError::invalid));
    EXPECT_TRUE(f.keys.requests.empty());
}

TEST(MeetingContextRepository, TheGreetingFactIsNeverTheTwoHundredAndFirst)
{
    RepositoryFixture f;
    std::vector<MeetingContextFact> facts;
    // 199 facts and the greeting make exactly 200, the largest set that is allowed.
    for (int index = 0; index < 199; ++index)
        facts.push_back(repositoryFact(QString::number(index)));
    ASSERT_TRUE(f.save(repositoryKnowledge(facts)));
    const auto greeting = repositoryGreeting("No name resolved");
    ASSERT_TRUE(testing::await(f.repository->saveGreetingFact(greeting, repositoryAccount, std::nullopt, {})));

    // At 200 a stored greeting may still change, a new one may not come in.
    auto replaced = greeting;
    replaced.revision = QUuid::createUuid();
    replaced.value = QStringLiteral("Jane");
    const auto written = testing::await(f.repository->saveGreetingFact(replaced, repositoryAccount, greeting.revision, {}));
    ASSERT_TRUE(written) << repositoryWhy(written);
    EXPECT_TRUE(*written);
    // This greeting has an id of its own and would be fact 201. It meets the limit and gets the
    // budget error, where a mismatch of revisions would have given a successful false.
    EXPECT_TRUE(repositoryFailedWith(
        testing::await(f.repository->saveGreetingFact(repositoryGreeting("Ann"), repositoryAccount, std::nullopt, {})),
        MeetingContextError::budget));
    EXPECT_EQ(f.counts()[QStringLiteral("Fact")], 200);
}

TEST(MeetingContextRepository, AClearWhileASaveWaitsForItsKeyFailsThatSaveAlone)
{
    RepositoryFixture f;
    f.keys.holding = true;
    auto cleared = f.repository->save(repositoryKnowledge({repositoryFact("lead")}), repositoryAccount, std::nullopt, {});
    auto other = f.repository->save(repositoryKnowledge({repositoryFact("lead")}), repositoryOther, std::nullopt, {});
    // Both saves must have reached their key request before the clear. If the clear ran first, the
    // save would simply be a later write to an empty account and would succeed.
    repositorySpinUntil([&] { return f.keys.waiting == 2; });

    // Completes while the keys are still held, so a clear does not depend on the account's key.
    ASSERT_TRUE(testing::await(f.repository->clear(repositoryAccount)));
    f.keys.holding = false;
    // The key does arrive now, but the account was cleared after this save began, so the save ends
    // with scope instead of bringing the cleared account back. The other account's save is
    // untouched by this.
    EXPECT_TRUE(repositoryFailedWith(testing::await(std::move(cleared)), MeetingContextError::scope));
    const auto saved = testing::await(std::move(other));
    EXPECT_TRUE(saved) << repositoryWhy(saved);

    for (const auto& [entity, count] : f.counts())
        EXPECT_EQ(count, 0) << entity.toStdString();
    EXPECT_EQ(f.counts(repositoryOther)[QStringLiteral("Fact")], 1);
}

TEST(MeetingContextRepository, AStopDuringTheKeyRequestEndsTheOperationUnwritten)
{
    RepositoryFixture f;
    std::stop_source stop;
    f.keys.holding = true;
    auto saving = f.repository->save(repositoryKnowledge({repositoryFact("lead")}), repositoryAccount, std::nullopt, stop.get_token());
    repositorySpinUntil([&] { return f.keys.waiting == 1; });
    // `holding` stays true, so nothing but the stop can release the request. The keys then answer
    // KeyRequestCancelled, which reaches the caller as ContextOperationCancelled.
    stop.request_stop();
    EXPECT_TRUE(repositoryFailedWith(testing::await(std::move(saving)), ContextOperationCancelled{}));
    for (const auto& [entity, count] : f.counts())
        EXPECT_EQ(count, 0) << entity.toStdString();
}

TEST(MeetingContextRepository, EveryKnowledgeOperationOfAStoppedCallerEndsCancelledAndWritesNothing)
{
    using Call = std::function<ContextResult<void>(ContextStoreBackend&, std::stop_token)>;
    // Drops the value of a result and keeps its error, so that operations with different result
    // types fit the one signature of the table.
    const auto voided = [](const auto& result) -> ContextResult<void> {
        if (!result)
            return Failure{result.error()};
        return Success{};
    };
    struct Case {
        const char* name;
        Call call;
    };
    const Case cases[] = {
        {"knowledge", [&](ContextStoreBackend& r, std::stop_token stop) { return voided(testing::await(r.knowledge(repositoryAccount, stop))); }},
        {"pruning", [&](ContextStoreBackend& r, std::stop_token stop) {
             return testing::await(r.pruneExpiredPreferences(repositoryAccount, repositoryNow, stop));
         }},
        {"save", [&](ContextStoreBackend& r, std::stop_token stop) {
             return testing::await(r.save(repositoryKnowledge({repositoryFact("mentor")}), repositoryAccount, std::nullopt, stop));
         }},
        {"greeting", [&](ContextStoreBackend& r, std::stop_token stop) {
             return voided(testing::await(r.saveGreetingFact(repositoryGreeting("Jane"), repositoryAccount, std::nullopt, stop)));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepositoryFixture f;
        // Stores a fact first so that a write by the stopped call would be visible: the save in
        // the table carries `mentor`, which would replace `lead`, and the greeting would add a
        // second fact.
        ASSERT_TRUE(f.save(repositoryKnowledge({repositoryFact("lead")})));
        const auto before = f.load();
        std::stop_source stop;
        stop.request_stop();
        EXPECT_TRUE(repositoryFailedWith(c.call(*f.repository, stop.get_token()), ContextOperationCancelled{}));
        EXPECT_EQ(f.load(), before);
    }
}

// An edit that began before the greeting was stored, saved afterwards.
TEST(MeetingContextRepository, AnEditSavedAgainstItsBaseKeepsWhatWasStoredMeanwhile)
{
    struct Case {
        const char* name;
        bool based;
        bool greetingKept;
    };
    const Case cases[] = {
        {"with the edit's base", true, true},
        {"without a base, the whole set is replaced", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepositoryFixture f;
        ASSERT_TRUE(f.save(repositoryKnowledge({repositoryFact("lead")})));
        f.seedSnapshotWithRevision();
        // Loaded before the greeting is stored, so the greeting is missing from both the edit and
        // its base. That is how the save can tell a fact added meanwhile from one the edit
        // removed.
        auto edit = f.load();

        const auto greeting = repositoryGreeting("Jane");
        ASSERT_TRUE(testing::await(f.repository->saveGreetingFact(greeting, repositoryAccount, std::nullopt, {})));

        const auto base = repositoryBase(edit);
        edit.profile.role = QStringLiteral("Engineer");
        // With the base, the greeting is in neither list and stays. Without it, the edit's single
        // fact is the complete new set, and the greeting is dropped.
        ASSERT_TRUE(f.save(edit, c.based ? std::optional(base) : std::nullopt));

        const auto stored = f.load();
        EXPECT_EQ(stored.profile.role, "Engineer");
        EXPECT_EQ(repositoryIDs(stored).contains(greeting.id), c.greetingKept);
        const auto counts = f.counts();
        // The snapshot and the brief revision share the greeting's fate. Where the save removes a
        // fact, what was prepared from the old set goes as well; where no fact is lost, both rows
        // stay.
        EXPECT_EQ(counts.at(QStringLiteral("Snapshot")), c.greetingKept ? 1 : 0);
        EXPECT_EQ(counts.at(QStringLiteral("BriefRevision")), c.greetingKept ? 1 : 0);
    }
}

TEST(MeetingContextRepository, RemovingAFactTheEditSawDeletesSnapshotsAndRevisionsEditingOneKeepsThem)
{
    struct Case {
        const char* name;
        bool remove;
        int snapshotsLeft;
    };
    const Case cases[] = {
        {"a fact removed", true, 0},
        {"a fact changed under its id", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepositoryFixture f;
        ASSERT_TRUE(f.save(repositoryKnowledge({repositoryFact("lead"), repositoryFact("mentor")})));
        f.seedSnapshotWithRevision();
        auto edit = f.load();
        const auto base = repositoryBase(edit);
        const QUuid touched = edit.facts.front().id;
        // An id that the base lists and the edit lacks is a removal. In the other case only the
        // value changes while id and revision stay as loaded, and the new value must be stored all
        // the same.
        if (c.remove)
            edit.facts.erase(edit.facts.begin());
        else
            edit.facts.front().value = QStringLiteral("director");

        ASSERT_TRUE(f.save(edit, base));
        const auto stored = f.load();
        EXPECT_EQ(repositoryIDs(stored).contains(touched), !c.remove);
        EXPECT_EQ(stored.facts, edit.facts);
        EXPECT_EQ(f.counts().at(QStringLiteral("Snapshot")), c.snapshotsLeft);
        EXPECT_EQ(f.counts().at(QStringLiteral("BriefRevision")), c.snapshotsLeft);
    }
}

TEST(MeetingContextRepository, AFactTheEditLeftAsItFoundItNeverOverwritesAWriteMadeSince)
{
    struct Case {
        const char* name;
        bool removedSince;
        bool editChangesIt;
        std::optional<QString> expected; // the greeting's value afterwards; none: no greeting
    };
    // Call the loaded revision r0. The other writer stores Jane as r1. An edit still at r0 equals
    // its base, so Jane stays; an edit that moved to r2 differs from its base and its own value
    // wins. If the fact was removed meanwhile, an edit still at r0 does not bring it back.
    const Case cases[] = {
        {"accepted meanwhile, the edit left it alone", false, false, QStringLiteral("Jane")},
        {"accepted meanwhile, the edit changed it", false, true, QStringLiteral("Edited")},
        {"removed meanwhile, the edit left it alone", true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepositoryFixture f;
        const auto pending = repositoryGreeting(QStringLiteral("No name resolved"));
        ASSERT_TRUE(testing::await(f.repository->saveGreetingFact(pending, repositoryAccount, std::nullopt, {})));
        auto edit = f.load();

        // Another writer changes the fact after the edit started.
        if (c.removedSince) {
            // Without a base the empty set replaces everything, which removes the greeting the
            // edit has already loaded.
            ASSERT_TRUE(f.save(repositoryKnowledge({})));
        } else {
            auto accepted = pending;
            accepted.value = QStringLiteral("Jane");
            accepted.revision = QUuid::createUuid();
            ASSERT_TRUE(testing::await(f.repository->saveGreetingFact(accepted, repositoryAccount, pending.revision, {})));
        }

        // Taken from the edit as it was loaded, before the change below gives the fact a new
        // revision.
        const auto base = repositoryBase(edit);
        edit.profile.role = QStringLiteral("Engineer");
        if (c.editChangesIt) {
            edit.facts.front().value = QStringLiteral("Edited");
            edit.facts.front().revision = QUuid::createUuid();
        }
        ASSERT_TRUE(f.save(edit, base));

        const auto stored = f.load();
        EXPECT_EQ(stored.profile.role, "Engineer");
        if (c.expected) {
            ASSERT_EQ(stored.facts.size(), 1U);
            EXPECT_EQ(stored.facts.front().value, *c.expected);
        } else {
            EXPECT_TRUE(stored.facts.empty());
        }
    }
}

TEST(MeetingContextRepository, AnEditThatWouldLeaveMoreThanTwoHundredFactsIsRolledBack)
{
    RepositoryFixture f;
    const auto base = repositoryKnowledge({repositoryFact("lead")});
    ASSERT_TRUE(f.save(base));
    ASSERT_TRUE(testing::await(f.repository->saveGreetingFact(repositoryGreeting("Jane"), repositoryAccount, std::nullopt, {})));
    const auto before = f.load();

    // 200 facts of its own, beside the greeting the edit never saw.
    std::vector<MeetingContextFact> facts;
    // The edit alone is within the limit. It drops `lead`, which its base lists, but the greeting
    // is not in that base and stays, so the result would be 200 + 1 = 201 facts.
    for (int index = 0; index < 200; ++index)
        facts.push_back(repositoryFact(QString::number(index)));
    EXPECT_TRUE(repositoryFailedWith(f.save(repositoryKnowledge(facts, QStringLiteral("Grace")), repositoryBase(base)),
        MeetingContextError::budget));
    // Compares the profile as well as the facts: the name must still be Ada and not Grace, and
    // `lead` must still be there, so no part of the refused save remains.
    EXPECT_EQ(f.load(), before);
}

TEST(MeetingContextRepository, ClearingAnAccountWithoutRowsLeavesEveryCountAtZero)
{
    RepositoryFixture f;
    ASSERT_TRUE(testing::await(f.repository->clear(repositoryAccount)));
    const auto counts = f.counts();
    // The entities are listed even when their counts are 0. This keeps the loops that expect zeros
    // from passing on an empty map; a change in the number of counted entities has to be made here
    // too.
    EXPECT_EQ(counts.size(), 8u);
    for (const auto& [entity, count] : counts)
        EXPECT_EQ(count, 0) << entity.toStdString();
}

// ---- The store object ---------------------------------------------------------

struct RepositoryStoreFiles {
    // Must stay the first member, because members are initialised in the order of declaration and
    // the paths below are built from it. The folder is not created here: a test makes it, or
    // opening the store does.
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("MeetingContext"));
    QString location = folder + QStringLiteral("/context-swiftdata.store");
};

TEST(MeetingContextRepository, AStoreWhoseOpenFailedOpensOnTheNextOperation)
{
    RepositoryStoreFiles files;
    ASSERT_TRUE(QDir(files.root.path()).mkdir(QStringLiteral("real")));
    ASSERT_EQ(::symlink(QFile::encodeName(files.root.filePath("real")).constData(), QFile::encodeName(files.folder).constData()), 0);
    testing::HoldingContextKeys keys;
    // The same store object is used for both reads. A failed open must therefore not be remembered
    // as final: once the cause is gone, the next operation tries again.
    NativeMeetingContextStore store(files.location, keys);

    const auto refused = testing::await(store.knowledge(repositoryAccount, {}));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(std::holds_alternative<ContextStoreOpenFailure>(refused.error()));
    // It says which store, which folder and why, not that brief storage failed.
    EXPECT_EQ(describe(refused.error()),
        "The meeting context store was not opened: " + files.folder + " is a symbolic link; it was left untouched.");

    // Removes the link itself and leaves the folder it points to.
    ASSERT_TRUE(QFile::remove(files.folder));
    const auto opened = testing::await(store.knowledge(repositoryAccount, {}));
    EXPECT_TRUE(opened) << repositoryWhy(opened);
}

// A home behind the system's own link ("/home" -> "/var/home"): as root,
// "/proc/self/root" is such a link, in a folder only root may write.
TEST(MeetingContextRepository, UnderAHomeBehindTheSystemsLinkTheStoreOpensAndKeepsWhatIsSaved)
{
    if (::geteuid() != 0)
        PELLMOOR_SKIP() << "only root owns the links the system makes";
    RepositoryStoreFiles files;
    // The same file named through a link, since "/proc/self/root" leads to "/" for a process that
    // has not changed its root. The last check looks for the file under its direct path.
    const QString location = QStringLiteral("/proc/self/root") + files.location;
    testing::HoldingContextKeys keys;
    {
        // The inner scope ends this store before the second one opens, so the fact is read back
        // from the file. The keys live outside it because the second store needs the same key to
        // unseal the rows.
        NativeMeetingContextStore store(location, keys);
        const auto saved = testing::await(store.save(repositoryKnowledge({repositoryFact("lead")}), repositoryAccount, std::nullopt, {}));
        ASSERT_TRUE(saved) << repositoryWhy(saved);
    }
    NativeMeetingContextStore again(location, keys);
    const auto read = testing::await(again.knowledge(repositoryAccount, {}));
    ASSERT_TRUE(read) << repositoryWhy(read);
    EXPECT_EQ(read->facts.size(), 1u);
    EXPECT_TRUE(QFileInfo(files.location).isFile());
}

TEST(MeetingContextRepository, AStoreFileThatIsNotOneOfOurDatabasesIsRefusedAsOnlyAResetGetsPast)
{
    struct Case {
        const char* name;
        QByteArray store;
    };
    // Both contents are 8192 bytes long. The second starts with SQLite's 16-byte header text, its
    // closing zero byte included, followed by 8176 bytes of filler, so it looks like a database
    // until its pages are read.
    const Case cases[] = {
        {"bytes that are no database", QByteArray(8192, 'x')},
        {"a database header over damaged pages", QByteArray("SQLite format 3", 16) + QByteArray(8176, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepositoryStoreFiles files;
        ASSERT_TRUE(QDir().mkpath(files.folder));
        // Writes the version marker next to the store file, so that the content of the store file
        // is what remains for the open to refuse.
        for (const auto& [path, bytes] : {std::pair{files.location, c.store},
                 std::pair{NativeContextStoreFiles::markerPath(files.location),
                     QByteArray(NativeContextStoreFiles::markerVersion2.data(), NativeContextStoreFiles::markerVersion2.size())}}) {
            // Goes out of scope at the end of each round, which flushes and closes the file before
            // the store opens the folder.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
        testing::HoldingContextKeys keys;
        NativeMeetingContextStore store(files.location, keys);
        const auto refused = testing::await(store.knowledge(repositoryAccount, {}));
        ASSERT_FALSE(refused);
        const auto* open = std::get_if<ContextStoreOpenFailure>(&refused.error());
        ASSERT_TRUE(open) << repositoryWhy(refused);
        EXPECT_TRUE(open->filesRefused()) << repositoryWhy(refused);
        QFile kept(files.location);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The refused open must leave the bytes as they were, so that the user's file is still
        // whole when the reset moves it.
        EXPECT_EQ(kept.readAll(), c.store);

        // The reset it names does get past it.
        const auto moved = testing::await(store.resetStore());
        ASSERT_TRUE(moved) << repositoryWhy(moved);
        // The result holds an optional path: the folder the old files were moved to, or nothing if
        // there was nothing to move. Hence the double dereference below.
        ASSERT_TRUE(moved->has_value());
        QFile aside(**moved + QStringLiteral("/context-swiftdata.store"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), c.store);
        const auto fresh = testing::await(store.knowledge(repositoryAccount, {}));
        EXPECT_TRUE(fresh) << repositoryWhy(fresh);
    }
}

TEST(MeetingContextRepository, OperationsArrivingWhileTheStoreOpensShareOneStore)
{
    testing::HoldingContextKeys keys;
    NativeMeetingContextStore store(std::nullopt, keys);
    // In memory, a second store would hold none of the first one's rows.
    auto first = store.save(repositoryKnowledge({repositoryFact("lead")}), repositoryAccount, std::nullopt, {});
    // Started before the first save is awaited, so that both ask for the store before either has
    // finished.
    auto second = store.save(repositoryKnowledge({repositoryFact("lead")}), repositoryOther, std::nullopt, {});
    ASSERT_TRUE(testing::await(std::move(first)));
    ASSERT_TRUE(testing::await(std::move(second)));
    for (const auto& binding : {repositoryAccount, repositoryOther}) {
        const auto counts = testing::await(store.recordCounts(binding));
        ASSERT_TRUE(counts);
        EXPECT_EQ(counts->at(QStringLiteral("Fact")), 1) << binding.toStdString();
    }
}

TEST(MeetingContextRepository, AStoreGoneWhileItOpensLetsItsOperationFinishWithoutTouchingIt)
{
    // Quitting during the first operation: the open ends on the store's thread
    // after the store object is gone.
    RepositoryStoreFiles files;
    testing::HoldingContextKeys keys;
    auto store = std::make_unique<NativeMeetingContextStore>(files.location, keys);
    auto reading = store->knowledge(repositoryAccount, {});
    // The task is still running when its store is destroyed, so it must own whatever it needs to
    // finish. Success is expected here, not a cancellation.
    store.reset();
    const auto read = testing::await(std::move(reading));
    EXPECT_TRUE(read) << repositoryWhy(read);
}

TEST(MeetingContextRepository, AnOperationOutlivingItsStoreAndKeysOwnerNeverReachesFreedKeys)
{
    // The owner lets go of the store and of its keys while a save is still
    // opening the store; the save asks for its key only after that.
    RepositoryStoreFiles files;
    // Handed over as a shared pointer, so the store and its running operations can share
    // ownership. The tests that pass a plain object have to keep it alive themselves.
    auto keys = std::make_shared<testing::HoldingContextKeys>();
    auto store = std::make_unique<NativeMeetingContextStore>(files.location, keys);
    auto saving = store->save(repositoryKnowledge({repositoryFact("lead")}), repositoryAccount, std::nullopt, {});
    store.reset();
    // Gives up the test's own reference. From here the keys live only as long as the pending save
    // holds on to them, and that save has yet to ask for its key.
    keys.reset();
    const auto saved = testing::await(std::move(saving));
    EXPECT_TRUE(saved) << repositoryWhy(saved);
}

TEST(MeetingContextRepository, AClosedStoreReopensOverTheSameFilesWithItsAccountsUsableAgain)
{
    RepositoryStoreFiles files;
    testing::HoldingContextKeys keys;
    NativeMeetingContextStore store(files.location, keys);
    testing::runTask(store.close()); // never opened: nothing happens

    const auto saved = repositoryKnowledge({repositoryFact("lead")});
    ASSERT_TRUE(testing::await(store.save(saved, repositoryAccount, std::nullopt, {})));
    ASSERT_TRUE(testing::await(store.clear(repositoryOther)));
    testing::runTask(store.close());

    // A new backend: the cleared account starts at a fresh counter and saves.
    const auto loaded = testing::await(store.knowledge(repositoryAccount, {}));
    ASSERT_TRUE(loaded) << repositoryWhy(loaded);
    // Equality covers the ids and revisions too, so the facts came back from the file unchanged
    // and were unsealed with the key made before the close.
    EXPECT_EQ(*loaded, saved);
    // The clear before the close must not count against this later save, as it would against one
    // already waiting when the account was cleared.
    EXPECT_TRUE(testing::await(store.save(repositoryKnowledge({repositoryFact("lead")}), repositoryOther, std::nullopt, {})));
}

TEST(MeetingContextRepository, AResetMovesTheStoreAsideAndTheNextOperationStartsAnew)
{
    RepositoryStoreFiles files;
    testing::HoldingContextKeys keys;
    NativeMeetingContextStore store(files.location, keys);
    ASSERT_TRUE(testing::await(store.save(repositoryKnowledge({repositoryFact("lead")}), repositoryAccount, std::nullopt, {})));

    // A read that arrives while the folder moves waits for the new store.
    auto resetting = store.resetStore();
    // Started before the reset is awaited. It must neither read from the folder being moved nor
    // fail, and it finds no facts because the new store starts empty.
    auto reading = store.knowledge(repositoryAccount, {});
    const auto moved = testing::await(std::move(resetting));
    ASSERT_TRUE(moved) << repositoryWhy(moved);
    ASSERT_TRUE(moved->has_value());
    EXPECT_TRUE(QFileInfo::exists(**moved + QStringLiteral("/context-swiftdata.store")));
    const auto read = testing::await(std::move(reading));
    ASSERT_TRUE(read) << repositoryWhy(read);
    EXPECT_TRUE(read->facts.empty());
    EXPECT_TRUE(QFileInfo::exists(files.location));

    // A store in memory has no folder to move, so its reset succeeds and returns no path.
    NativeMeetingContextStore memory(std::nullopt, keys);
    const auto nothing = testing::await(memory.resetStore());
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->has_value());
}

TEST(MeetingContextRepository, AnOperationWaitingForItsKeyWhenTheStoreIsClosedOrResetWritesNothing)
{
    struct Case {
        const char* name;
        bool reset;
    };
    for (const auto& c : {Case{"closed, then the account cleared", false}, Case{"reset", true}}) {
        SCOPED_TRACE(c.name);
        RepositoryStoreFiles files;
        testing::HoldingContextKeys keys;
        NativeMeetingContextStore store(files.location, keys);
        ASSERT_TRUE(testing::await(store.save(repositoryKnowledge({repositoryFact("lead")}), repositoryAccount, std::nullopt, {})));

        // Set after the first save, so that only the late save below is held and waiting == 1
        // refers to it.
        keys.holding = true;
        auto waiting = store.save(repositoryKnowledge({repositoryFact("late")}), repositoryAccount, std::nullopt, {});
        repositorySpinUntil([&] { return keys.waiting == 1; });
        if (c.reset) {
            // This reset, like the close in the other case, has to finish while the save is still
            // held. Waiting for that save would block for good, because the keys are released
            // further down.
            ASSERT_TRUE(testing::await(store.resetStore()));
        } else {
            testing::runTask(store.close());
            // Runs after the close and so on a reopened store over the same files. It removes the
            // first fact, so any row counted below could only have come from the late save.
            ASSERT_TRUE(testing::await(store.clear(repositoryAccount)));
        }
        keys.holding = false;

        // The old store is gone: the save neither lands there nor claims it did.
        EXPECT_FALSE(testing::await(std::move(waiting)));
        const auto counts = testing::await(store.recordCounts(repositoryAccount));
        ASSERT_TRUE(counts);
        for (const auto& [entity, count] : *counts)
            EXPECT_EQ(count, 0) << entity.toStdString();
    }
}

} // namespace
} // namespace tarnwick
