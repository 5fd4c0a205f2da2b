/*
 * Checks when AdaptiveKeychain hands out a workspace's key, when it makes one and when it answers
 * locked or cancelled. The first group runs over a keyring in memory, whose wrapper records the
 * calling thread and overlapping calls and can hold up or stop a request in the middle of a
 * search. The second group uses the real keyring through NativeKeychainReader and looks at the
 * items directly, past the object under test. Requests are coroutines, so their results arrive
 * through await or an event loop.
 */
#include "AdaptiveStorage/AdaptiveKeychain.h"

#include "Platform/MemoryKeychainReader.h"
#include "Platform/NativeKeychainReader.h"
#include "Support/JsonUuid.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/TestSession.h"
#include "TestSupport/PrivateKeyringCollection.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stop_token>
#include <type_traits>
#include <vector>

namespace tarnwick {
namespace {

using testing::await;

const QUuid workspace = QUuid::fromString(QStringLiteral("5f0c2a5e-8a7b-4c1d-9e3f-112233445566"));
const KeychainItem workspaceItem = AdaptiveKeychain::item(workspace);
// The two errors a request may end with in these tests: locked whenever no usable key can be had,
// and cancelled when it was stopped or its AdaptiveKeychain was destroyed.
const AdaptiveKeyError lockedKey{AdaptiveError::locked};
const AdaptiveKeyError cancelled{KeyRequestCancelled{}};

// Copies the bytes out, so that a key can still be compared after the SecretKey itself is gone.
QByteArray keyBytes(const SecretKey& key) { return key.view().toByteArray(); }

// Gives nullopt when a key was served, so a comparison with lockedKey fails in that case too.
std::optional<AdaptiveKeyError> keyError(AdaptiveKeychain& keys, const QUuid& owner, bool create)
{
    const auto key = await(keys.key(owner, create, {}));
    if (key)
        return std::nullopt;
    return key.error();
}

// ---- Decisions, over a keyring in memory ----------------------------------------

// A keyring in memory that also notes on which thread its calls run and how
// many overlap; `during` runs inside every search.
class WatchedKeychain final : public KeychainReading {
public:
    MemoryKeychainReader memory;
    std::function<void()> during;
    std::atomic<int> onCaller = 0;
    // The highest number of calls seen under way at once; 1 means that they never overlapped.
    std::atomic<int> most = 0;

    bool serviceReachable() override { return watched([&] { return memory.serviceReachable(); }); }
    KeychainRead copyMatching(const KeychainItem& item, bool allowUnlock) override
    {
        return watched([&] {
            // Runs on the calling thread of the search with m_memory held. A hook that blocks
            // holds up other calls, and one that called this keychain again would wait for its own
            // lock.
            if (during)
                during();
            return memory.copyMatching(item, allowUnlock);
        });
    }
    KeychainStatus store(const KeychainItem& item, const QByteArray& bytes, bool allowUnlock) override
    {
        return watched([&] { return memory.store(item, bytes, allowUnlock); });
    }
    KeychainStatus remove(const KeychainItem& item) override
    {
        return watched([&] { return memory.remove(item); });
    }

    // Reads the items without taking m_memory, so call it only when no request is running, as the
    // tests do after await.
    std::optional<QByteArray> stored() const
    {
        const auto found = memory.items.find({workspaceItem.service, workspaceItem.account});
        if (found == memory.items.end())
            return std::nullopt;
        return found->second;
    }

private:
    template <class Call>
    std::invoke_result_t<Call> watched(Call call)
    {
        if (QThread::currentThread() == m_caller)
            ++onCaller;
        // Counted before the lock is taken. Behind the lock the count could not pass 1, and
        // overlapping callers would go unnoticed.
        most = std::max(most.load(), ++m_running);
        // Long enough for a second call to overlap, were calls not serialised.
        QThread::msleep(2);
        const std::scoped_lock serial(m_memory);
        auto answer = call();
        --m_running;
        return answer;
    }

    // The thread that builds the object counts as the caller, so it must be built on the test's
    // own thread.
    QThread* const m_caller = QThread::currentThread();
    std::atomic<int> m_running = 0;
    std::mutex m_memory;
};

struct MemoryKeys {
    std::shared_ptr<WatchedKeychain> keychain = std::make_shared<WatchedKeychain>();
    AdaptiveKeychain keys{keychain};
};

TEST(AdaptiveKeychain, TheItemIsTheServiceAndTheWorkspaceInCapitals)
{
    EXPECT_EQ(workspaceItem.service, QStringLiteral("local.pellmoor.adaptive-history"));
    EXPECT_EQ(workspaceItem.account, QStringLiteral("5F0C2A5E-8A7B-4C1D-9E3F-112233445566"));
}

// Each case asks without `create`, then with it, then both once more.
TEST(AdaptiveKeychain, AKeyIsMadeOnlyForAMissingItemWithCreateAndEveryOtherAnswerIsLocked)
{
    // With made, the first read is still locked; the first create makes the key, and requests
    // after it are served that key.
    enum class Outcome { locked, served, made };
    struct Case {
        const char* name;
        std::optional<QByteArray> item;
        Outcome outcome = Outcome::locked;
        bool reachable = true;
        bool lockedKeyring = false;
        bool failing = false;
        long stores = 0; // attempts: only a missing item with create leads to one
    };
    // The store counts follow from the two requests with create. A plainly missing item is stored
    // by the first and found by the second, so 1. In a locked keyring each of the two tries and is
    // refused, so 2. Where calls fail, the search does not report the item as missing, so nothing
    // is stored.
    const std::vector<Case> cases = {
        {.name = "missing", .outcome = Outcome::made, .stores = 1},
        {.name = "thirty-two bytes", .item = QByteArray(32, 'k'), .outcome = Outcome::served},
        {.name = "sixteen bytes", .item = QByteArray(16, 'k')},
        {.name = "thirty-three bytes", .item = QByteArray(33, 'k')},
        {.name = "empty", .item = QByteArray()},
        {.name = "a locked item", .item = QByteArray(32, 'k'), .lockedKeyring = true},
        {.name = "missing from a locked keyring, so the store is refused", .lockedKeyring = true, .stores = 2},
        {.name = "failing calls", .item = QByteArray(32, 'k'), .failing = true},
        {.name = "missing and failing calls", .failing = true},
        {.name = "no secret service", .reachable = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryKeys fixture;
        MemoryKeychainReader& memory = fixture.keychain->memory;
        // An empty item is present with no bytes, which differs from nullopt, where there is no
        // item. Only the latter may lead to a new key.
        if (c.item)
            memory.items[{workspaceItem.service, workspaceItem.account}] = *c.item;
        memory.reachable = c.reachable;
        memory.locked = c.lockedKeyring;
        memory.failing = c.failing;

        std::optional<QByteArray> handed;
        for (const bool create : {false, true, false, true}) {
            SCOPED_TRACE(create ? "create" : "read");
            auto key = await(fixture.keys.key(workspace, create, {}));
            // For a missing item this gives false, true, true, true over the four requests: handed
            // is set once the first create has succeeded, and from then on a plain read must be
            // served too.
            const bool expectKey = c.outcome == Outcome::served || (c.outcome == Outcome::made && (create || handed));
            if (!expectKey) {
                ASSERT_FALSE(key.hasValue());
                EXPECT_EQ(key.error(), lockedKey);
                // An item of the wrong length is left alone even with create, since overwriting it
                // could destroy a key that data still depends on.
                EXPECT_EQ(fixture.keychain->stored(), c.item) << "the item stays as it was, or absent";
                continue;
            }
            ASSERT_TRUE(key.hasValue());
            ASSERT_EQ(key->size(), 32U);
            EXPECT_EQ(fixture.keychain->stored(), keyBytes(*key)) << "the key is what the keyring holds";
            if (handed) {
                EXPECT_EQ(keyBytes(*key), *handed) << "an existing key is never replaced";
            }
            handed = keyBytes(*key);
        }

        // Counts attempts, including those the locked keyring refused.
        const auto stores = std::ranges::count(memory.calls, MemoryKeychainReader::Call::Kind::store, &MemoryKeychainReader::Call::kind);
        EXPECT_EQ(stores, c.stores);
        EXPECT_TRUE(c.reachable || memory.calls.empty()) << "an absent service is not asked for items";
        for (const auto& call : memory.calls) {
            EXPECT_FALSE(call.allowUnlock) << "nothing may ask to unlock";
            EXPECT_NE(call.kind, MemoryKeychainReader::Call::Kind::remove);
            EXPECT_EQ(call.item, workspaceItem);
        }
        EXPECT_EQ(memory.locked, c.lockedKeyring);
        EXPECT_EQ(fixture.keychain->onCaller.load(), 0) << "the keyring is never called on the owner's thread";
    }
}

TEST(AdaptiveKeychain, RequestsRunOnTheWorkerOneAtATime)
{
    MemoryKeys fixture;
    // Four requests at once, each started before any has finished.
    std::vector<QUuid> owners(4);
    std::ranges::generate(owners, [] { return QUuid::createUuid(); });
    std::vector<std::optional<Result<SecretKey, AdaptiveKeyError>>> results(owners.size());
    QEventLoop loop;
    int finished = 0;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        // The index is captured by value, as the loop variable is gone by the time a result
        // arrives. The other captures outlive the event loop below.
        QCoro::connect(fixture.keys.key(owners[i], true, {}), &loop, [&, i](Result<SecretKey, AdaptiveKeyError> key) {
            results[i].emplace(std::move(key));
            if (++finished == int(results.size()))
                loop.quit();
        });
    }
    loop.exec();

    // Each request makes several calls and each call lasts at least 2 ms, so four requests running
    // side by side would have raised this above 1.
    EXPECT_EQ(fixture.keychain->most.load(), 1);
    EXPECT_EQ(fixture.keychain->onCaller.load(), 0);
    for (std::size_t i = 0; i < owners.size(); ++i) {
        ASSERT_TRUE(results[i] && results[i]->hasValue());
        const KeychainItem item = AdaptiveKeychain::item(owners[i]);
        EXPECT_EQ(fixture.keychain->memory.items.at({item.service, item.account}), keyBytes(results[i]->value()));
    }
}

TEST(AdaptiveKeychain, AStopEndsTheRequestAndNothingIsKept)
{
    MemoryKeys fixture;
    fixture.keychain->memory.items[{workspaceItem.service, workspaceItem.account}] = QByteArray(32, 'k');

    // Before: the keyring is not asked at all.
    std::stop_source before;
    before.request_stop();
    EXPECT_EQ(await(fixture.keys.key(workspace, true, before.get_token())).error(), cancelled);
    EXPECT_TRUE(fixture.keychain->memory.calls.empty());

    // While the read runs.
    std::stop_source during;
    // The stop arrives inside the search, which still finds the key. The request must answer
    // cancelled instead of handing that key over.
    fixture.keychain->during = [&] { during.request_stop(); };
    EXPECT_EQ(await(fixture.keys.key(workspace, false, during.get_token())).error(), cancelled);

    // Nothing was kept: the keyring is asked again, and now has no key.
    fixture.keychain->during = nullptr;
    fixture.keychain->memory.items.clear();
    // With the item gone, a key remembered from the stopped request would show up here as a served
    // one.
    EXPECT_EQ(keyError(fixture.keys, workspace, false), lockedKey);
}

TEST(AdaptiveKeychain, KeysGoneWhileARequestRunsEndItWithoutTouchingThem)
{
    // Quitting: the read finishes while the owner drops the keys, and the
    // request resumes on the next turn of the event loop.
    auto keychain = std::make_shared<WatchedKeychain>();
    keychain->memory.items[{workspaceItem.service, workspaceItem.account}] = QByteArray(32, 'k');
    // Holds the search on the worker until the test lets it go, so the request is certainly
    // unfinished when connect returns.
    std::binary_semaphore release{0};
    keychain->during = [&] { release.acquire(); };
    auto keys = std::make_unique<AdaptiveKeychain>(keychain);

    std::optional<Result<SecretKey, AdaptiveKeyError>> key;
    QEventLoop loop;
    QCoro::connect(keys->key(workspace, false, {}), &loop, [&](Result<SecretKey, AdaptiveKeyError> result) {
        key.emplace(std::move(result));
        loop.quit();
    });
    release.release();
    // The keys are dropped before the event loop turns, so the request resumes only after its
    // owner is gone. Releasing the search first lets the read end whether or not the destructor
    // waits for it.
    keys.reset();
    loop.exec();

    ASSERT_TRUE(key);
    EXPECT_EQ(key->error(), cancelled);
}

// ---- The real keyring of the private test session -------------------------------

// Keys on the session's keyring under workspaces of the test's own (so test
// programs running alongside never meet), removed at the end.
struct KeyringKeys {
    std::shared_ptr<NativeKeychainReader> keychain = std::make_shared<NativeKeychainReader>();
    AdaptiveKeychain keys{keychain};
    std::vector<QUuid> owners;

    QUuid owner()
    {
        // Noted before any item exists, so the destructor cleans up even when a failed assertion
        // leaves the test early.
        owners.push_back(QUuid::createUuid());
        return owners.back();
    }
    // Asks the keyring itself, without permission to unlock, so the answer does not depend on
    // anything AdaptiveKeychain may hold.
    KeychainRead item(const QUuid& owner) const { return keychain->copyMatching(AdaptiveKeychain::item(owner), false); }
    ~KeyringKeys()
    {
        // Owners that never got an item are included; the status is ignored, so a missing item
        // does no harm.
        for (const QUuid& owner : owners)
            keychain->remove(AdaptiveKeychain::item(owner));
    }
};

TEST(AdaptiveKeychain, OnTheKeyringAKeyIsMadeByTheFirstCreateOnlyAndNeverByARead)
{
    REQUIRE_TEST_SESSION();
    KeyringKeys fixture;
    const QUuid owner = fixture.owner();

    EXPECT_EQ(keyError(fixture.keys, owner, false), lockedKey);
    EXPECT_EQ(fixture.item(owner).status, KeychainStatus::itemNotFound) << "a read made nothing";

    auto created = await(fixture.keys.key(owner, true, {}));
    ASSERT_TRUE(created.hasValue());
    ASSERT_EQ(created->size(), 32U);
    EXPECT_EQ(fixture.item(owner).bytes, keyBytes(*created));
    // With or without create, an existing key must come back unchanged.
    for (const bool create : {false, true}) {
        auto again = await(fixture.keys.key(owner, create, {}));
        ASSERT_TRUE(again.hasValue());
        EXPECT_EQ(*again, *created);
    }

    // Deleted behind its back: nothing in memory answers, and a read remakes nothing.
    ASSERT_EQ(fixture.keychain->remove(AdaptiveKeychain::item(owner)), KeychainStatus::success);
    // A key held in memory would still be served here although its item is gone.
    EXPECT_EQ(keyError(fixture.keys, owner, false), lockedKey);
    EXPECT_EQ(fixture.item(owner).status, KeychainStatus::itemNotFound);
}

TEST(AdaptiveKeychain, OnTheKeyringASixteenByteItemIsLockedAndNeverOverwritten)
{
    REQUIRE_TEST_SESSION();
    KeyringKeys fixture;
    const QUuid owner = fixture.owner();
    const QByteArray short16(16, '\x5a');
    // Stored directly, because AdaptiveKeychain makes keys of 32 bytes only and could not produce
    // this item.
    ASSERT_EQ(fixture.keychain->store(AdaptiveKeychain::item(owner), short16, false), KeychainStatus::success);

    for (const bool create : {false, true})
        EXPECT_EQ(keyError(fixture.keys, owner, create), lockedKey);
    EXPECT_EQ(fixture.item(owner).bytes, short16);
}

TEST(AdaptiveKeychain, OnTheKeyringALockedItemIsLockedAndNothingPrompts)
{
    REQUIRE_TEST_SESSION();
    KeyringKeys fixture;
    const QUuid owner = fixture.owner();
    testing::PrivateKeyringCollection collection;
    ASSERT_FALSE(collection.path().isEmpty());
    const QByteArray original(32, '\x11');
    // The attributes must match those the reader searches by. With one of them different the item
    // would look missing, and the request with create would make a new key instead of meeting the
    // lock.
    ASSERT_TRUE(collection.addItem({{QStringLiteral("xdg:schema"), QLatin1String(NativeKeychainReader::schemaName)},
                                       {QStringLiteral("service"), QLatin1String(AdaptiveKeychain::service)},
                                       {QStringLiteral("account"), uuidText(owner)}},
        original));
    ASSERT_TRUE(collection.lock());

    // With create the locked item must count as present but unreadable. Taking it for missing
    // would add a second item under the same account.
    for (const bool create : {false, true})
        EXPECT_EQ(keyError(fixture.keys, owner, create), lockedKey);
    EXPECT_TRUE(collection.isLocked()) << "nothing asked to unlock it";

    ASSERT_TRUE(collection.unlock());
    auto kept = await(fixture.keys.key(owner, false, {}));
    ASSERT_TRUE(kept.hasValue());
    EXPECT_EQ(keyBytes(*kept), original) << "the locked item was neither replaced nor joined by another";
}

// Marks the child process and carries the owner's id to it, so that parent and child speak of the
// same item.
constexpr auto noBusOwnerVariable = "PELLMOOR_ADAPTIVE_KEYS_NO_BUS_OWNER";

TEST(AdaptiveKeychain, WithoutASecretServiceTheKeyIsLockedAndNothingIsWritten)
{
    // The test starts its own program again. The variable leads the child into this branch, which
    // returns before the code that would start yet another child.
    if (qEnvironmentVariableIsSet(noBusOwnerVariable)) {
        // The child: its session bus address leads nowhere.
        AdaptiveKeychain keys{std::make_shared<NativeKeychainReader>()};
        const QUuid owner = QUuid::fromString(qEnvironmentVariable(noBusOwnerVariable));
        for (const bool create : {false, true})
            EXPECT_EQ(keyError(keys, owner, create), lockedKey);
        return;
    }
    const QUuid owner = QUuid::createUuid();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the child's environment is changed, so this process keeps its session bus and can look
    // at the real keyring afterwards.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/pellmoor-bus"));
    environment.insert(QLatin1String(noBusOwnerVariable), uuidText(owner));
    QProcess child;
    child.setProcessEnvironment(environment);
    // The filter repeats the name of this test and must follow it when the test is renamed.
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=AdaptiveKeychain.WithoutASecretServiceTheKeyIsLockedAndNothingIsWritten")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is not enough: a filter that matches nothing also ends with 0, but without
    // reporting one passed test.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // The child asked with create for this owner, so an item made on the real keyring in spite of
    // the dead address would be found here.
    if (testing::inTestSession()) {
        EXPECT_EQ(NativeKeychainReader().copyMatching(AdaptiveKeychain::item(owner), false).status, KeychainStatus::itemNotFound);
    }
}

} // namespace
} // namespace tarnwick
