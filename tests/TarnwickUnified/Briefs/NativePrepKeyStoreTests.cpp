/*
 * Exercises a store for a 32-byte key kept in a keyring, first against a keyring in memory and
 * then against the real Secret Service of a private test session. A test puts the store and its
 * worker over some keyring reader, then calls restore, which reads an existing item, or unlock,
 * which may also create one, and asks for the key on the worker. The reader is shared with the
 * test, which compares the answers with the bytes the keyring holds and the calls it recorded.
 * Tests on the real keyring take a random service name and remove their item when they end.
 */
#include "Briefs/KeychainPrepKeyResolver.h"
#include "Briefs/NativePrepKeyStore.h"

#include "Platform/MemoryKeychainReader.h"
#include "Platform/NativeKeychainReader.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/PrivateKeyringCollection.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>
#include "TestSupport/Skips.h"

namespace tarnwick {
namespace {

using testing::runTask;

// The one error expected for an item of the wrong size and for a keyring that is locked, failing
// or absent. A stopped call is reported apart from it, as cancelled.
const AgentPrepFailure prepKeyUnavailable = AgentPrepFailure::cacheUnavailable;
const QString prepKeyLabel = QString::fromUtf8(KeychainPrepKeyResolver::label);

// Folds a result into one comparable value, so a table row can state success as nullopt and a
// failure as its error.
std::optional<AgentPrepFailure> prepKeyError(const Result<void, AgentPrepFailure>& result)
{
    if (result)
        return std::nullopt;
    return result.error();
}

// Forwards to another keyring, noting the thread of every call and letting a
// test act in the middle of one (as a user cancelling while the keyring works).
class ThreadNotingKeychain final : public KeychainReading {
public:
    explicit ThreadNotingKeychain(std::shared_ptr<KeychainReading> inner) : m_inner(std::move(inner)) {}

    // Runs on the thread of the keyring call, before the inner keyring is asked. It is read
    // without the mutex, so a test sets or clears it before or between calls to the store, not
    // while one is running.
    std::function<void()> duringCall;

    // Returns a copy taken under the lock, so the caller can walk it while a worker may still be
    // adding to the original.
    std::vector<QThread*> threads() const
    {
        const std::lock_guard guard(m_mutex);
        return m_threads;
    }

    bool serviceReachable() override
    {
        note();
        return m_inner->serviceReachable();
    }
    KeychainRead copyMatching(const KeychainItem& item, bool allowUnlock) override
    {
        note();
        return m_inner->copyMatching(item, allowUnlock);
    }
    KeychainStatus store(const KeychainItem& item, const QByteArray& bytes, bool allowUnlock) override
    {
        note();
        return m_inner->store(item, bytes, allowUnlock);
    }
    KeychainStatus remove(const KeychainItem& item) override
    {
        note();
        return m_inner->remove(item);
    }

private:
    // Called first by each forwarding method, so whatever the hook does has already happened when
    // the inner keyring starts its work.
    void note()
    {
        {
            // The inner scope releases the lock before the hook runs. A hook that called threads()
            // while the lock was held would deadlock, since std::mutex is not recursive.
            const std::lock_guard guard(m_mutex);
            m_threads.push_back(QThread::currentThread());
        }
        if (duringCall)
            duringCall();
    }

    std::shared_ptr<KeychainReading> m_inner;
    // Mutable so that the const threads() can lock it.
    mutable std::mutex m_mutex;
    std::vector<QThread*> m_threads;
};

// A key store over a keyring, on a worker of its own, as the app model makes it.
struct PrepKeyStoreOver {
    // Declared before the store because members are initialised in declaration order and the
    // constructor hands this worker to the store.
    std::shared_ptr<SerialWorker> worker = std::make_shared<SerialWorker>();

    // The reader is shared, not owned outright, so a test can put a second store over the same
    // keyring to stand for another launch, and can still inspect the keyring itself.
    explicit PrepKeyStoreOver(std::shared_ptr<KeychainReading> keychain, QString service = KeychainPrepKeyResolver::defaultService())
        : store(std::make_shared<NativePrepKeyStore>(worker, std::make_unique<KeychainPrepKeyResolver>(std::move(keychain), service)))
    {
    }

    // As a cache asks: synchronously, on the worker.
    Result<QByteArray, AgentPrepFailure> keyFromWorker() const
    {
        // The queued lambda holds its own reference to the store, and the wait below it blocks the
        // test until the worker has answered.
        auto asked = worker->run([store = store] { return store->key(); });
        asked.waitForFinished();
        return asked.result();
    }
    bool unlocked() const { return runTask(store->isUnlocked()); }
    // A default stop token has no stop state behind it, so a plain restore() or unlock() can't be
    // cancelled.
    Result<void, AgentPrepFailure> restore(std::stop_token stop = {}) const { return runTask(store->restoreExistingKey(stop)); }
    Result<void, AgentPrepFailure> unlock(std::stop_token stop = {}) const { return runTask(store->unlock(stop)); }

    std::shared_ptr<NativePrepKeyStore> store;
};

// Looks straight into the map instead of calling the reader, so the check adds nothing to the
// recorded calls and works while the keyring is marked locked or failing. A missing item gives
// nullopt, which stays distinct from an item that holds no bytes.
std::optional<QByteArray> memoryItem(const MemoryKeychainReader& keychain, const QString& service = KeychainPrepKeyResolver::defaultService())
{
    const auto found = keychain.items.find({service, QLatin1String(KeychainPrepKeyResolver::account)});
    if (found == keychain.items.end())
        return std::nullopt;
    return found->second;
}

// ---- Decisions, over a keyring in memory ----------------------------------------

// Only a missing item under `unlock` leads to a new one; every other answer
// leaves the keyring as it was, and nothing ever asks to unlock it.
TEST(NativePrepKeyStore, EachKeyringAnswerLocksOrUnlocksWithoutPromptingOrOverwriting)
{
    // The defaults describe a reachable, unlocked keyring with nothing stored, so a row names just
    // what differs. An unset error means that the call succeeds.
    struct Case {
        const char* name;
        std::optional<QByteArray> item;
        bool reachable = true;
        bool locked = false;
        bool failing = false;
        std::optional<AgentPrepFailure> restoreError;
        // Kept apart from restoreError because a restore over an empty keyring succeeds and still
        // leaves the store locked.
        bool restoreUnlocks = false;
        std::optional<AgentPrepFailure> unlockError;
    };
    const QByteArray stored32(32, '\x21');
    // Sizes 16 and 33 lie on both sides of the required 32, so neither padding nor trimming would
    // pass. With a locked keyring that lacks the item, restore succeeds with nothing held, while
    // unlock would have to create the item and fails.
    const std::vector<Case> cases = {
        {.name = "nothing stored", .restoreUnlocks = false},
        {.name = "a 32-byte key", .item = stored32, .restoreUnlocks = true},
        {.name = "16 bytes", .item = QByteArray(16, 'k'), .restoreError = prepKeyUnavailable, .unlockError = prepKeyUnavailable},
        {.name = "33 bytes", .item = QByteArray(33, 'k'), .restoreError = prepKeyUnavailable, .unlockError = prepKeyUnavailable},
        {.name = "an empty item", .item = QByteArray(), .restoreError = prepKeyUnavailable, .unlockError = prepKeyUnavailable},
        {.name = "a locked keyring with the key", .item = stored32, .locked = true, .restoreError = prepKeyUnavailable,
            .unlockError = prepKeyUnavailable},
        {.name = "a locked keyring without it", .locked = true, .unlockError = prepKeyUnavailable},
        {.name = "a failing keyring", .item = stored32, .failing = true, .restoreError = prepKeyUnavailable,
            .unlockError = prepKeyUnavailable},
        {.name = "no Secret Service", .item = stored32, .reachable = false, .restoreError = prepKeyUnavailable,
            .unlockError = prepKeyUnavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto keychain = std::make_shared<MemoryKeychainReader>();
        keychain->reachable = c.reachable;
        keychain->locked = c.locked;
        keychain->failing = c.failing;
        // Writing to the map puts the item in place even in the rows where the keyring is locked,
        // failing or unreachable.
        if (c.item)
            keychain->items[{KeychainPrepKeyResolver::defaultService(), QLatin1String(KeychainPrepKeyResolver::account)}] = *c.item;

        // One store restores and a second, new one unlocks over the same keyring, so the outcome
        // of unlock can't come from a key that restore already left in memory.
        const PrepKeyStoreOver restoring(keychain);
        EXPECT_EQ(prepKeyError(restoring.restore()), c.restoreError);
        EXPECT_EQ(restoring.unlocked(), c.restoreUnlocks);
        const auto restoredKey = restoring.keyFromWorker();
        if (c.restoreUnlocks)
            EXPECT_EQ(restoredKey.valueOr(QByteArray()), c.item);
        else
            EXPECT_EQ(restoredKey.error(), prepKeyUnavailable);

        const PrepKeyStoreOver unlocking(keychain);
        EXPECT_EQ(prepKeyError(unlocking.unlock()), c.unlockError);
        // Unlike restore, unlock has no middle outcome: it fails, or a key is held afterwards.
        EXPECT_EQ(unlocking.unlocked(), !c.unlockError);
        const auto unlockedKey = unlocking.keyFromWorker();
        if (!c.unlockError) {
            ASSERT_TRUE(unlockedKey.hasValue());
            EXPECT_EQ(unlockedKey->size(), 32);
            // In the row with nothing stored, this shows that the new key reached the keyring and
            // is not just held by the store.
            EXPECT_EQ(memoryItem(*keychain), *unlockedKey) << "the key is what the keyring holds";
        } else {
            EXPECT_EQ(unlockedKey.error(), prepKeyUnavailable);
        }
        // Compared after both stores have run, so a refused item of 16 bytes must still be those
        // same 16 bytes.
        if (c.item) {
            EXPECT_EQ(memoryItem(*keychain), c.item) << "an existing item is never replaced";
        }

        EXPECT_EQ(keychain->locked, c.locked) << "nothing unlocked the keyring";
        for (const MemoryKeychainReader::Call& call : keychain->calls)
            EXPECT_FALSE(call.allowUnlock);
        if (!c.reachable) {
            EXPECT_TRUE(keychain->calls.empty()) << "no call beyond asking whether a keyring answers";
        }
    }
}

// Pins the names under which a key is stored and the order of the keyring calls. A changed service
// or account would leave keys stored under the earlier names unfound.
TEST(NativePrepKeyStore, ANewKeyIsStoredAsTheNamespacedLabelledCacheItem)
{
    struct Case {
        const char* name;
        BuildIdentity build;
        QString service;
    };
    // Without an edition or identifier the service name is bare. The edition "unified" alone puts
    // "local.tarnwick.unified.preview." in front, and an identifier takes the place of that whole
    // prefix.
    const std::vector<Case> cases = {
        {.name = "no namespace", .build = {}, .service = QStringLiteral("local.tarnwick.prep-encryption")},
        {.name = "a preview build", .build = {.edition = "unified"},
            .service = QStringLiteral("local.tarnwick.unified.preview.local.tarnwick.prep-encryption")},
        {.name = "a packaged build", .build = {.edition = "unified", .identifier = "app.Vantorelmip.standard"},
            .service = QStringLiteral("app.Vantorelmip.standard.local.tarnwick.prep-encryption")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString service = KeychainPrepKeyResolver::defaultService(c.build);
        EXPECT_EQ(service, c.service);

        const auto keychain = std::make_shared<MemoryKeychainReader>();
        const PrepKeyStoreOver keys(keychain, service);
        ASSERT_TRUE(keys.unlock());
        const KeychainItem expected{.service = c.service, .account = QStringLiteral("cache-v1"),
            .label = QStringLiteral("Pellmoor Calendar · private summary cache")};
        // The search has to come first, or an existing item could be overwritten. The read after
        // the store means that unlock succeeds only once the keyring has been asked for the new
        // item again. The false in each row is allowUnlock.
        const std::vector<MemoryKeychainReader::Call> calls = {
            {MemoryKeychainReader::Call::Kind::copyMatching, expected, false},
            {MemoryKeychainReader::Call::Kind::store, expected, false},
            {MemoryKeychainReader::Call::Kind::copyMatching, expected, false},
        };
        EXPECT_EQ(keychain->calls, calls) << "search, store, read back";
        EXPECT_EQ(memoryItem(*keychain, c.service)->size(), 32);
    }
}

// A store tries its restore once, and a failure uses that try up. Later restores report success
// without asking the keyring, so unlock is the way to a key that became readable in the meantime.
TEST(NativePrepKeyStore, AFailedRestoreIsNotRetriedButUnlockStillReadsTheKey)
{
    const auto keychain = std::make_shared<MemoryKeychainReader>();
    keychain->failing = true;
    const PrepKeyStoreOver keys(keychain);
    EXPECT_EQ(prepKeyError(keys.restore()), prepKeyUnavailable);
    // Taken as a count, so the test doesn't depend on how many calls one restore makes. It must be
    // above zero, or the equality below would prove nothing.
    const std::size_t asked = keychain->calls.size();
    ASSERT_GT(asked, 0U);

    keychain->failing = false;
    const QByteArray stored32(32, '\x42');
    keychain->items[{KeychainPrepKeyResolver::defaultService(), QStringLiteral("cache-v1")}] = stored32;
    // Success here means only that there was nothing to do. No key is held, as the check of
    // unlocked() below shows.
    EXPECT_TRUE(keys.restore());
    EXPECT_EQ(keychain->calls.size(), asked) << "the second restore does not touch the keyring";
    EXPECT_FALSE(keys.unlocked());

    ASSERT_TRUE(keys.unlock());
    EXPECT_EQ(keys.keyFromWorker().valueOr(QByteArray()), stored32);
    EXPECT_TRUE(keys.restore()) << "a held key makes a restore a no-op";
}

// The key read while the caller gave up is not kept; a created item stays and
// is the key a later unlock reads, never a second new one.
TEST(NativePrepKeyStore, AStopDuringTheKeyringCallDiscardsTheKey)
{
    // A handle on the inner keyring is kept because the wrapper shows neither its items nor its
    // recorded calls.
    const auto memory = std::make_shared<MemoryKeychainReader>();
    const auto keychain = std::make_shared<ThreadNotingKeychain>(memory);
    std::stop_source cancelled;
    // The stop is requested at the first keyring call of unlock, and the item is created all the
    // same. A stop therefore discards the result but doesn't cut the sequence short before the
    // store.
    keychain->duringCall = [&] { cancelled.request_stop(); };
    const PrepKeyStoreOver keys(keychain);

    EXPECT_EQ(prepKeyError(keys.unlock(cancelled.get_token())), AgentPrepFailure::cancelled);
    EXPECT_FALSE(keys.unlocked());
    const std::optional<QByteArray> created = memoryItem(*memory);
    ASSERT_TRUE(created);

    // The token was stopped by the unlock above, so this covers a stop that precedes the restore
    // instead of arriving in the middle of it.
    EXPECT_EQ(prepKeyError(keys.restore(cancelled.get_token())), AgentPrepFailure::cancelled);
    EXPECT_FALSE(keys.unlocked());

    // With the hook gone and a default token passed below, the earlier stop request no longer
    // reaches the store.
    keychain->duringCall = nullptr;
    ASSERT_TRUE(keys.unlock());
    EXPECT_EQ(keys.keyFromWorker().valueOr(QByteArray()), *created);
    // Counts over all the attempts: the cancelled unlock stored the item, and the last unlock
    // found it and stored nothing.
    EXPECT_EQ(std::count_if(memory->calls.begin(), memory->calls.end(),
                  [](const auto& call) { return call.kind == MemoryKeychainReader::Call::Kind::store; }),
        1);
}

// The keyring starts empty, so unlock goes through search, store and read back, and the threads of
// all three calls are noted along with those of restore.
TEST(NativePrepKeyStore, KeyringCallsNeverRunOnTheMainThread)
{
    const auto keychain = std::make_shared<ThreadNotingKeychain>(std::make_shared<MemoryKeychainReader>());
    const PrepKeyStoreOver keys(keychain);
    EXPECT_TRUE(keys.restore());
    EXPECT_TRUE(keys.unlock());
    const std::vector<QThread*> threads = keychain->threads();
    // An empty list would let the loop below pass without checking a single call.
    ASSERT_FALSE(threads.empty());
    for (QThread* thread : threads)
        EXPECT_NE(thread, QCoreApplication::instance()->thread());
}

// ---- The real keyring of the private test session -------------------------------

bool prepKeysInTestSession() { return !qEnvironmentVariableIsEmpty("PELLMOOR_SESSION_INNER"); }

// A macro, so that the skip expands in the body of the test itself. The do and while make it a
// single statement that takes a semicolon.
#define REQUIRE_PREP_KEY_SESSION()                                                                                      \
    do {                                                                                                                \
        if (!prepKeysInTestSession())                                                                                   \
            PELLMOOR_SKIP() << "needs the private desktop session of scripts/with-session.sh";                             \
    } while (false)

// The labels of every item of the schema with this service and account, so a
// test sees both what the keyring shows and that there is one item.
std::vector<QString> keyringLabels(const KeychainItem& item)
{
    // The flag SECRET_SCHEMA_NONE makes libsecret match the schema name as well as the two
    // attributes. The entry with a null name ends the attribute list.
    static const SecretSchema schema = {
        NativeKeychainReader::schemaName,
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    const QByteArray service = item.service.toUtf8();
    const QByteArray account = item.account.toUtf8();
    GHashTable* attributes = secret_attributes_build(&schema, "service", service.constData(), "account", account.constData(), nullptr);
    // SECRET_SEARCH_ALL is needed to see duplicates, since a search without it returns one match.
    // As SECRET_SEARCH_UNLOCK is not given, the search unlocks nothing. The error is not
    // collected, so a failed search reads as no labels.
    GList* found = secret_service_search_sync(nullptr, &schema, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    g_hash_table_unref(attributes);
    std::vector<QString> labels;
    for (GList* entry = found; entry; entry = entry->next) {
        gchar* label = secret_item_get_label(static_cast<SecretItem*>(entry->data));
        labels.push_back(QString::fromUtf8(label));
        g_free(label);
    }
    // The search hands over the list and a reference to each item, so both are released here. The
    // label strings are copies of their own, freed in the loop.
    g_list_free_full(found, g_object_unref);
    return labels;
}

// A service of the test's own, so test programs running alongside never
// meet; its item is removed at the end.
struct PrepKeyringItem {
    // The order of these members matters, because item is built from the keychain and the service
    // above it.
    std::shared_ptr<NativeKeychainReader> keychain = std::make_shared<NativeKeychainReader>();
    QString service = QStringLiteral("local.tarnwick.test.%1.prep-encryption").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Taken from a resolver, so the tests look under the same account and label as the store does.
    KeychainItem item = KeychainPrepKeyResolver(keychain, service).item();

    // Reads without permission to unlock, so a check can't change the state it is checking.
    KeychainRead read() const { return keychain->copyMatching(item, false); }
    // Runs even when an assertion ends the test early. The status is ignored because there may be
    // no item yet.
    ~PrepKeyringItem() { keychain->remove(item); }
};

TEST(NativePrepKeyStore, OnTheKeyringUnlockCreatesOneLabelledItemThatTheNextLaunchRestores)
{
    REQUIRE_PREP_KEY_SESSION();
    // Declared before the stores, so it is destroyed after them and removes the item last.
    const PrepKeyringItem keyring;
    {
        // The scope ends this store together with the key it holds, so nextLaunch has to get the
        // key through the keyring.
        const PrepKeyStoreOver firstLaunch(keyring.keychain, keyring.service);
        EXPECT_TRUE(firstLaunch.restore());
        EXPECT_FALSE(firstLaunch.unlocked());
        EXPECT_EQ(firstLaunch.keyFromWorker().error(), prepKeyUnavailable);
        EXPECT_EQ(keyring.read().status, KeychainStatus::itemNotFound) << "restoring never creates";

        ASSERT_TRUE(firstLaunch.unlock());
        const auto key = firstLaunch.keyFromWorker();
        ASSERT_TRUE(key.hasValue());
        EXPECT_EQ(key->size(), 32);
        EXPECT_EQ(keyring.read().bytes, *key);
        EXPECT_EQ(keyringLabels(keyring.item), std::vector{prepKeyLabel});
    }
    const QByteArray held = *keyring.read().bytes;

    const PrepKeyStoreOver nextLaunch(keyring.keychain, keyring.service);
    ASSERT_TRUE(nextLaunch.restore());
    EXPECT_EQ(nextLaunch.keyFromWorker().valueOr(QByteArray()), held);
    // Unlocking with a key already restored must neither add a second item nor change the first.
    ASSERT_TRUE(nextLaunch.unlock());
    EXPECT_EQ(keyringLabels(keyring.item).size(), 1U);
    EXPECT_EQ(keyring.read().bytes, held);
}

TEST(NativePrepKeyStore, OnTheKeyringASixteenByteItemIsRefusedAndKept)
{
    REQUIRE_PREP_KEY_SESSION();
    const PrepKeyringItem keyring;
    const QByteArray short16(16, '\x5a');
    // Stored through the reader directly, so an item of half the required length is in the keyring
    // before the key store looks.
    ASSERT_EQ(keyring.keychain->store(keyring.item, short16, false), KeychainStatus::success);

    const PrepKeyStoreOver keys(keyring.keychain, keyring.service);
    EXPECT_EQ(prepKeyError(keys.restore()), prepKeyUnavailable);
    EXPECT_EQ(prepKeyError(keys.unlock()), prepKeyUnavailable);
    EXPECT_EQ(keys.keyFromWorker().error(), prepKeyUnavailable);
    EXPECT_EQ(keyring.read().bytes, short16);
}

TEST(NativePrepKeyStore, OnTheKeyringALockedCollectionIsUnavailableAndStaysLocked)
{
    REQUIRE_PREP_KEY_SESSION();
    const PrepKeyringItem keyring;
    testing::PrivateKeyringCollection collection;
    ASSERT_FALSE(collection.path().isEmpty());
    const QByteArray original(32, '\x11');
    // These attributes must match the reader's search, including xdg:schema, where libsecret keeps
    // the schema name. Otherwise the item would count as missing, restore would succeed with
    // nothing held and unlock would try to create another.
    ASSERT_TRUE(collection.addItem({{QStringLiteral("xdg:schema"), QLatin1String(NativeKeychainReader::schemaName)},
                                       {QStringLiteral("service"), keyring.service},
                                       {QStringLiteral("account"), QStringLiteral("cache-v1")}},
        original));
    ASSERT_TRUE(collection.lock());

    const PrepKeyStoreOver keys(keyring.keychain, keyring.service);
    EXPECT_EQ(prepKeyError(keys.restore()), prepKeyUnavailable);
    EXPECT_EQ(prepKeyError(keys.unlock()), prepKeyUnavailable);
    EXPECT_FALSE(keys.unlocked());
    EXPECT_TRUE(collection.isLocked()) << "nothing asked to unlock it";

    ASSERT_TRUE(collection.unlock());
    // A new store is needed because the failed restore above used up the single try of the first
    // one.
    const PrepKeyStoreOver afterUnlock(keyring.keychain, keyring.service);
    ASSERT_TRUE(afterUnlock.restore());
    EXPECT_EQ(afterUnlock.keyFromWorker().valueOr(QByteArray()), original) << "the locked item was neither replaced nor joined";
    // A count of one also rules out a new item created in another collection beside the locked
    // one.
    EXPECT_EQ(keyringLabels(keyring.item).size(), 1U);
}

} // namespace
} // namespace tarnwick
