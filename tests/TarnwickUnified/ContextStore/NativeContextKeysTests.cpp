/*
 * Checks how the encryption key of an account is found, created and kept, and that trouble with
 * the keyring is reported without a key being replaced. The first tests run NativeContextKeys over
 * a keyring in memory or a scripted one, then with plain lambdas in place of the reader, to steer
 * timing and cancellation. Later ones use the session's real keyring, and two start this same
 * program again as child processes, told their role through environment variables. Requests are
 * tasks, so tests either await them or collect results in an event loop.
 */
#include "ContextStore/NativeContextKeyReader.h"
#include "ContextStore/NativeContextKeys.h"

#include "Platform/MemoryKeychainReader.h"
#include "Platform/NativeKeychainReader.h"
#include "Platform/PrivateFiles.h"
#include "Support/Digest.h"
#include "Support/FileDescriptor.h"
#include "Support/JsonUuid.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/TestSession.h"
#include "TestSupport/PrivateKeyringCollection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <memory>
#include <semaphore>
#include <stop_token>
#include <thread>
#include <vector>

namespace tarnwick {
namespace {

using testing::await;

// The letters in this id matter: they let the test of the item's name tell capitals from lower
// case.
const QUuid account = QUuid::fromString(QStringLiteral("5f0c2a5e-8a7b-4c1d-9e3f-112233445566"));

// Built from account, so it has to stay below it: globals in one file are initialized in order of
// declaration, and the other way round the item would be made from a null id.
const KeychainItem accountItem = NativeContextKeyReader::item(account);

// Turns a key into plain bytes, so that it can be compared with a keyring item or hashed.
QByteArray keyBytes(const SecretKey& key) { return key.view().toByteArray(); }

// Returns nothing on success, so that a test can compare success and failure with one expected
// optional.
std::optional<ContextKeyError> authorizeError(NativeContextKeys& keys, const QUuid& owner)
{
    const auto authorized = await(keys.authorize(owner, {}));
    if (authorized)
        return std::nullopt;
    return authorized.error();
}

// Like authorizeError, but for key(), whose error type is a different one. The key itself is
// dropped, so tests that need its bytes await key() directly.
std::optional<AdaptiveKeyError> keyError(NativeContextKeys& keys, const QUuid& owner, bool create)
{
    const auto key = await(keys.key(owner, create, {}));
    if (key)
        return std::nullopt;
    return key.error();
}

// Every file below the folder, in any depth.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    // Without Hidden and System, dot files and special files would be passed over and a stray one
    // would go unnoticed. Folders are not listed, so an empty store folder still counts as no
    // files.
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files << walk.next();
    return files;
}

// key() answers with this plain locked error for every keyring fault tested here, while
// authorize() tells the faults apart. lockedRead is the form authorize() gives when there is no
// keyring status to report.
const AdaptiveKeyError lockedKey{MeetingContextError::locked};
const ContextKeyError lockedRead{MeetingContextError::locked};

// ---- Decisions, over a keyring in memory ----------------------------------------

struct MemoryKeys {
    // The order of these members matters. The folder's path is made from root, and keys from the
    // keychain and the folder, so each must come after what it uses.
    QTemporaryDir root;
    // Only a path: the fixture does not create the folder, and a test that needs it to exist makes
    // it first.
    QString folder = root.path() + QStringLiteral("/MeetingContext");
    std::shared_ptr<MemoryKeychainReader> keychain = std::make_shared<MemoryKeychainReader>();
    NativeContextKeys keys{NativeContextKeyReader(keychain, folder)};

    // Keeps an absent item apart from an empty one: the first gives no value, the second an empty
    // array. The case with an empty item relies on that difference.
    std::optional<QByteArray> stored() const
    {
        const auto found = keychain->items.find({accountItem.service, accountItem.account});
        if (found == keychain->items.end())
            return std::nullopt;
        return found->second;
    }
};

// Items are found by exactly these two texts, so a change to either would leave existing keys
// where they can no longer be found. The account is the id without braces, in capitals although it
// was written in lower case above.
TEST(NativeContextKeys, TheItemIsTheServiceAndTheNamespaceInCapitals)
{
    EXPECT_EQ(accountItem.service, QStringLiteral("local.pellmoor.native-meeting-context"));
    EXPECT_EQ(accountItem.account, QStringLiteral("5F0C2A5E-8A7B-4C1D-9E3F-112233445566"));
}

// A missing key that may be created is the one way to a new key; every other
// answer leaves the keyring as it was, whatever `create` says.
TEST(NativeContextKeys, AKeyThatCannotBeReadIsReportedAndNeverReplaced)
{
    struct Case {
        const char* name;
        // No value means that the keyring starts without the item, which is not the same as an
        // item with no bytes.
        std::optional<QByteArray> item;
        bool reachable = true;
        bool lockedKeyring = false;
        bool failing = false;
        QString failureMessage;
        std::optional<ContextKeyError> authorizeError;
    };
    // Only a length of 32 bytes is accepted, so 0, 16 and 33 all end in -26275. An item that is
    // there but can't be read gives -25308, with the keyring's message if it has one. A locked
    // keyring that shows no item gives -25300, and an unreachable service has no status at all.
    const std::vector<Case> cases = {
        {.name = "sixteen bytes", .item = QByteArray(16, 'k'), .authorizeError = NativeContextKeyAccessError{.status = -26275}},
        {.name = "empty", .item = QByteArray(), .authorizeError = NativeContextKeyAccessError{.status = -26275}},
        {.name = "thirty-three bytes", .item = QByteArray(33, 'k'),
            .authorizeError = NativeContextKeyAccessError{.status = -26275}},
        {.name = "a locked item", .item = QByteArray(32, 'k'), .lockedKeyring = true,
            .authorizeError = NativeContextKeyAccessError{.status = -25308}},
        {.name = "a failed call", .item = QByteArray(32, 'k'), .failing = true, .failureMessage = QStringLiteral("No such interface"),
            .authorizeError = NativeContextKeyAccessError{.status = -25308, .message = QStringLiteral("No such interface")}},
        {.name = "no secret service", .item = QByteArray(32, 'k'), .reachable = false, .authorizeError = lockedRead},
        {.name = "a locked keyring without the item", .lockedKeyring = true,
            .authorizeError = NativeContextKeyAccessError{.status = -25300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that neither the keyring's state nor anything the keys
        // remember carries over to the next.
        MemoryKeys fixture;
        if (c.item)
            fixture.keychain->items[{accountItem.service, accountItem.account}] = *c.item;
        fixture.keychain->reachable = c.reachable;
        fixture.keychain->locked = c.lockedKeyring;
        fixture.keychain->failing = c.failing;
        fixture.keychain->failureMessage = c.failureMessage;

        // The three requests share one object on purpose: a failed one must not change what the
        // next one answers. The last asks to create, which is where an unreadable key could be
        // overwritten.
        EXPECT_EQ(authorizeError(fixture.keys, account), c.authorizeError);
        EXPECT_EQ(keyError(fixture.keys, account, false), lockedKey);
        EXPECT_EQ(keyError(fixture.keys, account, true), lockedKey);

        // For the last case both sides are empty, so this also shows that create did not add a key
        // to the locked keyring.
        EXPECT_EQ(fixture.stored(), c.item) << "the item stays as it was, or absent";
        for (const auto& call : fixture.keychain->calls)
            EXPECT_FALSE(call.allowUnlock) << "nothing may ask to unlock";
        EXPECT_TRUE(fixture.keychain->locked == c.lockedKeyring);
        EXPECT_EQ(filesUnder(fixture.root.path()), QStringList()) << "never a key file";
    }
}

TEST(NativeContextKeys, TheTwoTextsOfAnUnreadableKey)
{
    struct Case {
        NativeContextKeyAccessError error;
        QString text;
    };
    // The last message contains a literal %2. If the text were put together with chained arg()
    // calls, a later one would fill that place with the status, so the case demands that it comes
    // through untouched. The second case has no message, and a general phrase takes its place.
    const Case cases[] = {
        {{.status = -25300},
            QStringLiteral("The encryption key for this saved account could not be found in the keyring. Retrying cannot recreate it "
                           "safely. Existing saved data is preserved. Keychain status: -25300.")},
        {{.status = -26275},
            QStringLiteral("The keyring could not unlock the existing saved-context key: Unknown keyring error (-26275). Existing saved "
                           "data is preserved.")},
        {{.status = -25308, .message = QStringLiteral("Cannot create an item in a locked collection %2")},
            QStringLiteral("The keyring could not unlock the existing saved-context key: Cannot create an item in a locked collection "
                           "%2 (-25308). Existing saved data is preserved.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.description(), c.text);
    // The same error wrapped in the variant must give the same text as its own description().
    EXPECT_EQ(errorDescription(ContextKeyError{NativeContextKeyAccessError{.status = -25300}}), cases[0].text);
    EXPECT_EQ(errorDescription(lockedRead), errorDescription(MeetingContextError::locked));
}

TEST(NativeContextKeys, ALockedKeyringWithoutTheKeyGetsNoNewOne)
{
    MemoryKeys fixture;
    fixture.keychain->locked = true;
    EXPECT_EQ(keyError(fixture.keys, account, true), lockedKey);
    // Looks at the whole keyring and not just at the account's item, so a key stored under a wrong
    // name would fail here too.
    EXPECT_TRUE(fixture.keychain->items.empty());
    EXPECT_TRUE(fixture.keychain->locked);
}

// A keyring whose searches answer in a scripted order, for the steps of
// making a key: the last answer repeats, and an empty script answers with
// what was stored, as a keyring does.
class ScriptedKeychain final : public KeychainReading {
public:
    std::vector<KeychainRead> searches;
    KeychainStatus storeStatus = KeychainStatus::success;
    // Grows with each call to store(), refused ones included, so its size is the number of
    // attempts.
    std::vector<QByteArray> stored;
    QString folder; // the store folder, whose lock every store must find taken

    bool serviceReachable() override { return true; }
    // Answers by position. With the script {missing, missing} and a store that succeeds, searches
    // one and two say missing and the third returns the bytes just stored. With a third missing in
    // the script, that third search finds nothing although the store succeeded.
    KeychainRead copyMatching(const KeychainItem&, bool allowUnlock) override
    {
        EXPECT_FALSE(allowUnlock);
        const std::size_t at = m_searched++;
        if (at < searches.size())
            return searches[at];
        if (!stored.empty() && storeStatus == KeychainStatus::success)
            return {.status = KeychainStatus::success, .bytes = stored.back()};
        // Reached when the script has run out and nothing was stored successfully. The script must
        // hold at least one answer by then, since back() has no meaning on an empty vector.
        return searches.back();
    }
    // Records the bytes before giving the scripted status, so a refused store still counts as one
    // attempt.
    KeychainStatus store(const KeychainItem&, const QByteArray& bytes, bool allowUnlock) override
    {
        EXPECT_FALSE(allowUnlock);
        EXPECT_TRUE(folderLockTaken()) << "a key is stored only under the store folder's lock";
        stored.push_back(bytes);
        return storeStatus;
    }
    KeychainStatus remove(const KeychainItem&) override { return KeychainStatus::failure; }

private:
    bool folderLockTaken() const
    {
        // Opens the folder anew because flock() belongs to the open file description. A new one
        // conflicts with a lock held elsewhere even in the same process, so the test can see the
        // lock of the code that is calling it.
        const FileDescriptor fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Only EWOULDBLOCK means that someone else holds the lock. A folder that can't be opened,
        // or a lock that is granted here, counts as not taken. errno is read right after flock(),
        // before another call can change it.
        return fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    }

    std::size_t m_searched = 0;
};

TEST(NativeContextKeys, AKeyIsMadeUnderTheFolderLockAndIsWhatTheKeyringThenHolds)
{
    // Of the scripted answers, this is the only one after which a key may be made. A failed search
    // says nothing about whether a key exists.
    const KeychainRead missing{.status = KeychainStatus::itemNotFound};
    const KeychainRead failed{.status = KeychainStatus::failure, .message = QStringLiteral("Disconnected")};
    const auto holding = [](const QByteArray& bytes) { return KeychainRead{.status = KeychainStatus::success, .bytes = bytes}; };
    const QByteArray theirs(32, 'T');
    struct Case {
        const char* name;
        std::vector<KeychainRead> searches;
        KeychainStatus storeStatus = KeychainStatus::success;
        std::optional<QByteArray> key; // none: the bytes this call stored
        std::optional<ContextKeyError> error;
        // One by default, since most cases get as far as storing. Those that end at the second
        // search set it to 0.
        std::size_t stores = 1;
    };
    // The searches follow the steps of making a key: one before the lock, one under it, and one
    // after the store to read back. A key found by the second is used if it has 32 bytes and
    // reported if not, and nothing is stored in either case. The third decides which key is
    // returned, so another writer's key wins over the one just stored.
    const std::vector<Case> cases = {
        {.name = "made by another process while waiting for the lock", .searches = {missing, holding(theirs)}, .key = theirs,
            .stores = 0},
        {.name = "sixteen bytes stored meanwhile", .searches = {missing, holding(QByteArray(16, 's'))},
            .error = NativeContextKeyAccessError{.status = -26275}, .stores = 0},
        {.name = "the second search fails", .searches = {missing, failed},
            .error = NativeContextKeyAccessError{.status = -25308, .message = QStringLiteral("Disconnected")}, .stores = 0},
        {.name = "stored and read back", .searches = {missing, missing}},
        {.name = "another writer's key read back", .searches = {missing, missing, holding(theirs)}, .key = theirs},
        {.name = "the store refused", .searches = {missing, missing}, .storeStatus = KeychainStatus::failure, .error = lockedRead},
        {.name = "nothing to read back", .searches = {missing, missing, missing}, .error = lockedRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        auto keychain = std::make_shared<ScriptedKeychain>();
        keychain->searches = c.searches;
        keychain->storeStatus = c.storeStatus;
        keychain->folder = root.path() + QStringLiteral("/MeetingContext");
        // Calls the reader directly and not through NativeContextKeys, whose key() would turn
        // these different errors into the one locked answer.
        const auto read = NativeContextKeyReader(keychain, keychain->folder)(account, true);

        EXPECT_EQ(keychain->stored.size(), c.stores);
        if (c.error) {
            ASSERT_FALSE(read.hasValue());
            EXPECT_EQ(read.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(read.hasValue());
        // Where the case names no key, the result must be the bytes that this very call made and
        // stored, which are random to the test and known only from the record.
        EXPECT_EQ(keyBytes(*read), c.key ? *c.key : keychain->stored.front());
        EXPECT_EQ(read->size(), 32U);
    }
}

TEST(NativeContextKeys, AKeyIsMadeOnlyUnderTheLockOfTheFolderThatHasTheNameThen)
{
    MemoryKeys fixture;
    ASSERT_TRUE(QDir().mkpath(fixture.folder));
    // Reports failure with EXPECT, because the ASSERT macros can't be used in a function that
    // returns a value. The optional lets the test give up a lock early with reset().
    const auto lockOf = [](const QString& folder) {
        auto held = PrivateFiles::FolderLock::acquire(folder);
        EXPECT_TRUE(held && held->held()) << folder.toStdString();
        return held ? std::optional(std::move(*held)) : std::nullopt;
    };
    // A reset moves the folder aside while this creator waits for its lock,
    // and another creator already holds the folder that now has the name.
    std::optional<PrivateFiles::FolderLock> resetting = lockOf(fixture.folder);
    // Written by the thread and read only after join(), so it needs no lock of its own.
    std::optional<Result<SecretKey, ContextKeyError>> made;
    std::thread creating([&] { made = NativeContextKeyReader(fixture.keychain, fixture.folder)(account, true); });
    ::usleep(200 * 1000);
    // The pause before this gives the thread time to reach the lock on the old folder. The new
    // folder is made and locked under another name first, so there is no moment when it has the
    // store's name and is free.
    const QString fresh = fixture.root.path() + QStringLiteral("/fresh");
    ASSERT_TRUE(QDir().mkpath(fresh));
    std::optional<PrivateFiles::FolderLock> otherCreator = lockOf(fresh);
    // Renaming does not disturb the locks, since flock() holds on to the open folder and not to
    // its path. The waiting thread is therefore still queued on the folder that is now called
    // MeetingContext-reset.
    ASSERT_TRUE(QDir().rename(fixture.folder, fixture.root.path() + QStringLiteral("/MeetingContext-reset")));
    ASSERT_TRUE(QDir().rename(fresh, fixture.folder));
    // Lets the thread have the lock it waited for, but on the folder moved aside. It has to notice
    // that the name now leads elsewhere and wait for that folder's lock instead.
    resetting.reset();
    ::usleep(300 * 1000);
    // Taken while the other creator still holds the new folder. A thread content with the old
    // folder's lock would have had 300 milliseconds to store its key by now.
    const bool storedMeanwhile = fixture.stored().has_value();
    otherCreator.reset();
    creating.join();

    EXPECT_FALSE(storedMeanwhile);
    ASSERT_TRUE(made && made->hasValue());
    EXPECT_EQ(fixture.stored(), keyBytes(made->value()));
}

TEST(NativeContextKeys, ReadsRunOnAWorkerOneAtATime)
{
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::atomic<int> onMainThread = 0;
    QThread* const main = QThread::currentThread();
    // Any callable that takes the owner and the create flag can stand in for the reader, which
    // lets this test watch the reads from inside.
    NativeContextKeys keys([&](const QUuid&, bool) -> Result<SecretKey, ContextKeyError> {
        // Counts reads in progress: if two overlapped, the second would raise running to 2 and
        // most would keep that value.
        most = std::max(most.load(), ++running);
        if (QThread::currentThread() == main)
            ++onMainThread;
        // Makes each read long enough for an overlap to show, were reads allowed to run side by
        // side.
        QThread::msleep(20);
        --running;
        return SecretKey(QByteArray(32, 'k'));
    });

    // Four requests at once, each started before any read has finished.
    std::vector<std::optional<Result<SecretKey, AdaptiveKeyError>>> results(4);
    QEventLoop loop;
    int finished = 0;
    for (auto& slot : results) {
        // Each request has an id of its own, so none can be answered with a key read for another.
        QCoro::connect(keys.key(QUuid::createUuid(), false, {}), &loop, [&](Result<SecretKey, AdaptiveKeyError> key) {
            slot.emplace(std::move(key));
            if (++finished == int(results.size()))
                loop.quit();
        });
    }
    loop.exec();
    // Exactly one, not merely at most one: zero would mean that the reader was never called.
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(onMainThread.load(), 0);
    for (const auto& result : results)
        EXPECT_TRUE(result && result->hasValue());
}

TEST(NativeContextKeys, AStoppedCallerGetsNoKeyAndNothingIsKept)
{
    int reads = 0;
    std::stop_source during;
    bool readable = true;
    NativeContextKeys keys([&](const QUuid&, bool) -> Result<SecretKey, ContextKeyError> {
        ++reads;
        // Stops the caller from inside the read, so the read itself succeeds but its caller has
        // gone by the time the result is there. Later reads are not affected, as their callers
        // pass an empty token.
        during.request_stop();
        if (!readable)
            return Failure<ContextKeyError>{NativeContextKeyAccessError{.status = -25300}};
        return SecretKey(QByteArray(32, 'k'));
    });

    std::stop_source before;
    before.request_stop();
    const auto early = await(keys.authorize(account, before.get_token()));
    ASSERT_FALSE(early.hasValue());
    EXPECT_EQ(early.error(), ContextKeyError{KeyRequestCancelled{}});
    // The same must hold for key() even with create set, or a stopped caller could still leave a
    // new key behind.
    EXPECT_EQ(await(keys.key(account, true, before.get_token())).error(), AdaptiveKeyError{KeyRequestCancelled{}});
    EXPECT_EQ(reads, 0) << "a stopped caller reads nothing";

    const auto stopped = await(keys.authorize(account, during.get_token()));
    ASSERT_FALSE(stopped.hasValue());
    EXPECT_EQ(stopped.error(), ContextKeyError{KeyRequestCancelled{}});
    EXPECT_EQ(reads, 1);

    // Nothing was kept: the keyring is asked again, and now has no key.
    readable = false;
    // Had the stopped authorize() kept its key, this request would be answered from memory and
    // reads would stay at 1. The locked answer and the count of 2 together show that the reader
    // was asked again.
    EXPECT_EQ(keyError(keys, account, false), lockedKey);
    EXPECT_EQ(reads, 2);
}

TEST(NativeContextKeys, KeysGoneWhileAReadRunsEndItsRequestsWithoutTouchingThem)
{
    // Quitting: the read finishes while the model drops the keys, and the
    // requests resume on the next turn of the event loop.
    std::binary_semaphore release{0};
    // Reads wait on the semaphore, so neither can finish before the test lets it.
    auto keys = std::make_unique<NativeContextKeys>([&](const QUuid&, bool) -> Result<SecretKey, ContextKeyError> {
        release.acquire();
        return SecretKey(QByteArray(32, 'k'));
    });
    std::optional<Result<SecretKey, AdaptiveKeyError>> key;
    std::optional<Result<void, ContextKeyError>> authorized;
    QEventLoop loop;
    // Either request may end first. Each callback looks for the other's result, and the one that
    // comes second ends the loop.
    QCoro::connect(keys->key(account, false, {}), &loop, [&](Result<SecretKey, AdaptiveKeyError> result) {
        key.emplace(std::move(result));
        if (authorized)
            loop.quit();
    });
    QCoro::connect(keys->authorize(account, {}), &loop, [&](Result<void, ContextKeyError> result) {
        authorized.emplace(std::move(result));
        if (key)
            loop.quit();
    });
    release.release(2);
    // Destroys the object before the loop runs. The requests are resumed only inside exec(), when
    // its members no longer exist, so they must end without using them.
    keys.reset();
    loop.exec();

    ASSERT_TRUE(key && authorized);
    // Both end as cancelled and not with a key, although the reader had one to give.
    EXPECT_EQ(key->error(), AdaptiveKeyError{KeyRequestCancelled{}});
    EXPECT_EQ(authorized->error(), ContextKeyError{KeyRequestCancelled{}});
}

// ---- The real keyring of the private test session -------------------------------

// Keys on the session's keyring under namespaces of the test's own (so test
// programs running alongside never meet), removed at the end.
struct KeyringKeys {
    QTemporaryDir root;
    QString folder = root.path() + QStringLiteral("/MeetingContext");
    std::shared_ptr<NativeKeychainReader> keychain = std::make_shared<NativeKeychainReader>();
    NativeContextKeys keys{NativeContextKeyReader(keychain, folder)};
    std::vector<QUuid> owners;

    // Notes the id before a test can use it, so the item is removed even if an ASSERT ends the
    // test early. The id is returned by value, since a later call may move the vector's contents.
    QUuid owner()
    {
        owners.push_back(QUuid::createUuid());
        return owners.back();
    }
    // Asks the keyring itself, past anything the keys object remembers, and without leave to
    // unlock.
    KeychainRead item(const QUuid& owner) const { return keychain->copyMatching(NativeContextKeyReader::item(owner), false); }
    // Runs before the members are destroyed, so the keychain is still there for the removals. An
    // owner whose item was never created does no harm to the rest of the loop, as the results are
    // not looked at.
    ~KeyringKeys()
    {
        for (const QUuid& owner : owners)
            keychain->remove(NativeContextKeyReader::item(owner));
    }
};

TEST(NativeContextKeys, OnTheKeyringAKeyIsCreatedOnlyWithCreateAndThenServedAlike)
{
    REQUIRE_TEST_SESSION();
    KeyringKeys fixture;
    const QUuid owner = fixture.owner();

    EXPECT_EQ(keyError(fixture.keys, owner, false), lockedKey);
    const auto missing = authorizeError(fixture.keys, owner);
    ASSERT_TRUE(missing);
    ASSERT_TRUE(std::holds_alternative<NativeContextKeyAccessError>(*missing));
    EXPECT_EQ(std::get<NativeContextKeyAccessError>(*missing).status, -25300);
    EXPECT_TRUE(errorDescription(*missing).contains(QStringLiteral("could not be found in the keyring")));
    EXPECT_EQ(fixture.item(owner).status, KeychainStatus::itemNotFound) << "nothing was created";

    auto created = await(fixture.keys.key(owner, true, {}));
    ASSERT_TRUE(created.hasValue());
    ASSERT_EQ(created->size(), 32U);
    EXPECT_EQ(fixture.item(owner).bytes, keyBytes(*created));
    // With a key in place, create must make no difference: true returns the existing key just as
    // false does.
    for (const bool create : {false, true}) {
        auto again = await(fixture.keys.key(owner, create, {}));
        ASSERT_TRUE(again.hasValue());
        EXPECT_EQ(*again, *created);
    }

    // A second account has an item of its own under the same service.
    const QUuid other = fixture.owner();
    auto second = await(fixture.keys.key(other, true, {}));
    ASSERT_TRUE(second.hasValue());
    EXPECT_NE(*second, *created);
    // Creating the second account's key must leave the first one's item alone.
    EXPECT_EQ(fixture.item(owner).bytes, keyBytes(*created));
}

TEST(NativeContextKeys, OnTheKeyringASixteenByteItemIsNeverOverwritten)
{
    REQUIRE_TEST_SESSION();
    KeyringKeys fixture;
    const QUuid owner = fixture.owner();
    const QByteArray short16(16, '\x5a');
    // Written straight to the keyring, because the reader itself only makes keys of 32 bytes.
    ASSERT_EQ(fixture.keychain->store(NativeContextKeyReader::item(owner), short16, false), KeychainStatus::success);

    const auto unreadable = authorizeError(fixture.keys, owner);
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(*unreadable, ContextKeyError{NativeContextKeyAccessError{.status = -26275}});
    EXPECT_EQ(keyError(fixture.keys, owner, true), lockedKey);
    EXPECT_EQ(fixture.item(owner).bytes, short16);
}

TEST(NativeContextKeys, OnTheKeyringAKeyCheckedUpFrontIsServedFromMemory)
{
    REQUIRE_TEST_SESSION();
    KeyringKeys fixture;
    const QUuid owner = fixture.owner();
    auto created = await(fixture.keys.key(owner, true, {}));
    ASSERT_TRUE(created.hasValue());
    ASSERT_FALSE(authorizeError(fixture.keys, owner));

    // With the item gone from the keyring, only the copy in memory can answer the next request.
    ASSERT_EQ(fixture.keychain->remove(NativeContextKeyReader::item(owner)), KeychainStatus::success);
    auto remembered = await(fixture.keys.key(owner, false, {}));
    ASSERT_TRUE(remembered.hasValue());
    EXPECT_EQ(*remembered, *created);

    // A new object asks the keyring, which no longer has it; nothing is recreated.
    NativeContextKeys fresh{NativeContextKeyReader(fixture.keychain, fixture.folder)};
    EXPECT_EQ(keyError(fresh, owner, false), lockedKey);
    EXPECT_EQ(fixture.item(owner).status, KeychainStatus::itemNotFound);
}

TEST(NativeContextKeys, OnTheKeyringALockedItemIsLockedAndNothingPrompts)
{
    REQUIRE_TEST_SESSION();
    KeyringKeys fixture;
    const QUuid owner = fixture.owner();
    testing::PrivateKeyringCollection collection;
    ASSERT_FALSE(collection.path().isEmpty());
    const QByteArray original(32, '\x11');
    // The attributes have to be the ones the reader searches by. With others the item would not be
    // found, and the error would be -25300 for a missing key instead of -25308 for a locked one.
    ASSERT_TRUE(collection.addItem({{QStringLiteral("xdg:schema"), QLatin1String(NativeKeychainReader::schemaName)},
                                       {QStringLiteral("service"), QLatin1String(NativeContextKeyReader::service)},
                                       {QStringLiteral("account"), uuidText(owner)}},
        original));
    ASSERT_TRUE(collection.lock());

    for (const bool create : {false, true})
        EXPECT_EQ(keyError(fixture.keys, owner, create), lockedKey);
    const auto unreadable = authorizeError(fixture.keys, owner);
    ASSERT_TRUE(unreadable);
    ASSERT_TRUE(std::holds_alternative<NativeContextKeyAccessError>(*unreadable));
    EXPECT_EQ(std::get<NativeContextKeyAccessError>(*unreadable).status, -25308);
    EXPECT_TRUE(errorDescription(*unreadable).startsWith(QStringLiteral("The keyring could not unlock the existing saved-context key: ")));
    EXPECT_TRUE(collection.isLocked()) << "nothing asked to unlock it";

    // Unlocked by the test and not by the code under test, to see what became of the item while it
    // was locked.
    ASSERT_TRUE(collection.unlock());
    auto kept = await(fixture.keys.key(owner, false, {}));
    ASSERT_TRUE(kept.hasValue());
    EXPECT_EQ(keyBytes(*kept), original) << "the locked item was neither replaced nor joined by another";
}

// ---- Other processes ----------------------------------------------------------------

constexpr auto childOwnerVariable = "PELLMOOR_KEYS_CHILD_OWNER";
// The children get their input through these variables. The owner variable and the one for the
// missing bus also act as switches: if set, the test takes its child branch.
constexpr auto childFolderVariable = "PELLMOOR_KEYS_CHILD_FOLDER";
constexpr auto childStartVariable = "PELLMOOR_KEYS_CHILD_START";
constexpr auto noBusVariable = "PELLMOOR_KEYS_NO_BUS";

// Runs this same program again, limited to one test. The caller must have put that test's switch
// variable into the environment, or the child would act as a parent and start children of its own.
// The process belongs to the given parent object.
QProcess* startChild(const QString& test, const QProcessEnvironment& environment, QObject* parent)
{
    auto* child = new QProcess(parent);
    child->setProcessEnvironment(environment);
    child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=NativeContextKeys.%1").arg(test)});
    return child;
}

TEST(NativeContextKeys, WithoutASecretServiceTheKeyIsLockedAndNothingIsWritten)
{
    if (qEnvironmentVariableIsSet(noBusVariable)) {
        // The child: its session bus address leads nowhere.
        const QString folder = qEnvironmentVariable(childFolderVariable);
        NativeContextKeys keys{NativeContextKeyReader(std::make_shared<NativeKeychainReader>(), folder)};
        EXPECT_EQ(authorizeError(keys, account), std::optional(lockedRead));
        EXPECT_EQ(keyError(keys, account, true), lockedKey);
        return;
    }
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/MeetingContext");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set only for the child, before it starts, so the tests in this process keep their working
    // session bus.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/pellmoor-bus"));
    environment.insert(QLatin1String(noBusVariable), QStringLiteral("1"));
    environment.insert(QLatin1String(childFolderVariable), folder);
    // Declared after root, so it is destroyed first: the child process is gone before the
    // temporary folder is removed.
    QObject owner;
    QProcess* child = startChild(QStringLiteral("WithoutASecretServiceTheKeyIsLockedAndNothingIsWritten"), environment, &owner);
    ASSERT_TRUE(child->waitForFinished(60000));
    const QByteArray output = child->readAllStandardOutput();
    EXPECT_EQ(child->exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough, since a filter that matches no test can also end with 0.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // Stricter than filesUnder(): here even an empty store folder would fail the test.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
        << "no folder and no key file";
}

TEST(NativeContextKeys, TwoProcessesCreatingOneKeyAtOnceEndWithOneKeyBothUse)
{
    if (qEnvironmentVariableIsSet(childOwnerVariable)) {
        // A child: waits for the common start, creates the key and names it by its digest.
        const QUuid owner = QUuid::fromString(qEnvironmentVariable(childOwnerVariable));
        const qint64 start = qEnvironmentVariable(childStartVariable).toLongLong();
        // Short sleeps bring the children out of this loop at nearly the same moment, which makes
        // their attempts to create the key collide.
        while (QDateTime::currentMSecsSinceEpoch() < start)
            QThread::usleep(200);
        // Each child builds its own objects, so the children share nothing but the keyring and the
        // store folder. They must be given the same folder, because its lock is what puts them in
        // order.
        NativeContextKeys keys{NativeContextKeyReader(std::make_shared<NativeKeychainReader>(), qEnvironmentVariable(childFolderVariable))};
        auto key = await(keys.key(owner, true, {}));
        ASSERT_TRUE(key.hasValue());
        // Prints a digest so that the parent can compare keys without the key itself appearing in
        // the output.
        printf("key-digest:%s\n", qPrintable(hexDigest(sha256(keyBytes(*key)))));
        return;
    }
    REQUIRE_TEST_SESSION();
    KeyringKeys fixture;
    const QUuid owner = fixture.owner();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(childOwnerVariable), uuidText(owner));
    environment.insert(QLatin1String(childFolderVariable), fixture.folder);
    // Far enough ahead for every child to have started and be waiting.
    environment.insert(QLatin1String(childStartVariable), QString::number(QDateTime::currentMSecsSinceEpoch() + 3000));

    QObject parent;
    std::vector<QProcess*> children;
    // Three children take part, one more than the test's name says.
    for (int i = 0; i < 3; ++i)
        children.push_back(startChild(QStringLiteral("TwoProcessesCreatingOneKeyAtOnceEndWithOneKeyBothUse"), environment, &parent));
    // Equal digests collapse into one entry, so the size is the number of different keys in use.
    QSet<QByteArray> digests;
    for (QProcess* child : children) {
        ASSERT_TRUE(child->waitForFinished(60000));
        const QByteArray output = child->readAllStandardOutput();
        ASSERT_EQ(child->exitCode(), 0) << output.toStdString() << child->readAllStandardError().toStdString();
        const qsizetype at = output.indexOf("key-digest:");
        ASSERT_GE(at, 0) << output.toStdString();
        // Skips the 11 characters of the label and takes the 64 hex digits of a SHA-256 digest.
        // With the label at position 5, the digest is read from position 16.
        digests.insert(output.mid(at + 11, 64));
    }
    ASSERT_EQ(digests.size(), 1) << "every process uses the one key";
    const KeychainRead held = fixture.item(owner);
    ASSERT_EQ(held.status, KeychainStatus::success);
    // Agreement among the children is not enough: they could share a key that was never stored,
    // and later reads would then not find it.
    EXPECT_EQ(*digests.begin(), hexDigest(sha256(*held.bytes)).toLatin1()) << "and it is the key the keyring holds";
}

} // namespace
} // namespace tarnwick
