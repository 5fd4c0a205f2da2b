/*
 * Checks how sync keys and app passwords are laid out in a keyring, and what a caller gets when an
 * item is malformed or the keyring is locked, failing or unreachable. The in-memory fixture wraps
 * its keyring in a thread counter and gives tests raw access to the items, so writing and reading
 * are checked apart from each other: a test can compare the bytes a store left, or plant bytes and
 * read them through `SyncSecrets`. Operations are tasks driven to their end by `await`, and the
 * counter is judged when the fixture is destroyed. The last test repeats the round trip on the
 * session's real keyring.
 */
#include "AdaptiveStorage/SyncSecrets.h"

#include "Platform/MemoryKeychainReader.h"
#include "Platform/NativeKeychainReader.h"
#include "TestSupport/AwaitTask.h"
#include "TestSupport/TestSession.h"

#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace tarnwick {
namespace {

using testing::await;

const QUuid syncPartition = QUuid::fromString(QStringLiteral("9a1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d"));
const QString syncAccount = QStringLiteral("ana@dav.example");

// Consecutive byte values from `first` on: byteRun(0xa0, 4) gives a0 a1 a2 a3. Up to 256 bytes no
// value repeats, so a shifted or swapped field shows in a comparison.
QByteArray byteRun(int first, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(first + i));
    return bytes;
}

StoredSyncKey sampleStoredSyncKey()
{
    // N is 131072, the 0x20000 in the eight-byte field of the sample item. r and p are left at the
    // defaults of their struct, which the sample expects to be 8 and 1, so changing those defaults
    // breaks the layout test.
    return {*SyncKey::of(SecretKey(byteRun(0x00, 32))), {.n = quint64(1) << 17, .salt = byteRun(0xa0, 16)}};
}

// The item `sampleStoredSyncKey` is stored as: version, key, N, r, p, salt length, salt.
const QByteArray sampleSyncKeyItem = QByteArray::fromHex("01"
                                                         "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
                                                         "0000000000020000"
                                                         "00000008"
                                                         "00000001"
                                                         "10"
                                                         "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

// A keyring in memory that counts the calls made on the thread that owns the secrets.
class OwnerCountingKeychain final : public KeychainReading {
public:
    MemoryKeychainReader memory;
    // Atomic because calls are expected on other threads than the one that reads the count.
    std::atomic<int> onOwner = 0;

    bool serviceReachable() override { return noted(memory.serviceReachable()); }
    KeychainRead copyMatching(const KeychainItem& item, bool allowUnlock) override
    {
        return noted(memory.copyMatching(item, allowUnlock));
    }
    KeychainStatus store(const KeychainItem& item, const QByteArray& bytes, bool allowUnlock) override
    {
        return noted(memory.store(item, bytes, allowUnlock));
    }
    KeychainStatus remove(const KeychainItem& item) override { return noted(memory.remove(item)); }

private:
    // The argument is evaluated first, so the wrapped call has already run on this same thread
    // when the answer arrives, and the current thread tells where the call was made.
    template <class Answer>
    Answer noted(Answer answer)
    {
        if (QThread::currentThread() == m_owner)
            ++onOwner;
        return answer;
    }

    // Taken at construction, so the fixture has to be built on the thread that later awaits the
    // tasks.
    QThread* const m_owner = QThread::currentThread();
};

struct MemorySyncSecrets {
    // Declared before `secrets`, which is initialised from it. The test keeps its own share so it
    // can look into the keyring.
    std::shared_ptr<OwnerCountingKeychain> keychain = std::make_shared<OwnerCountingKeychain>();
    SyncSecrets secrets{keychain};

    MemoryKeychainReader& memory() { return keychain->memory; }
    std::optional<QByteArray> stored(const KeychainItem& item) const
    {
        const auto found = keychain->memory.items.find({item.service, item.account});
        if (found == keychain->memory.items.end())
            return std::nullopt;
        return found->second;
    }
    // Writes straight into the map, past the locked, failing and reachable switches and without an
    // entry in `calls`. A test can thus plant an item and still require that the log holds reads
    // alone.
    void put(const KeychainItem& item, const QByteArray& bytes) { memory().items[{item.service, item.account}] = bytes; }
    long calls(MemoryKeychainReader::Call::Kind kind) const
    {
        return long(std::ranges::count(keychain->memory.calls, kind, &MemoryKeychainReader::Call::kind));
    }

    ~MemorySyncSecrets() { EXPECT_EQ(keychain->onOwner.load(), 0) << "the keyring is never called on the owner's thread"; }
};

TEST(SyncSecrets, ItemsAreTheServiceAndThePartitionInCapitalsOrTheAccount)
{
    const KeychainItem key = SyncSecrets::keyItem(syncPartition);
    EXPECT_EQ(key.service, QStringLiteral("local.pellmoor.adaptive-sync"));
    // QUuid prints its digits in lower case, so this fails if the conversion to capitals is
    // dropped.
    EXPECT_EQ(key.account, QStringLiteral("9A1B2C3D-4E5F-4A6B-8C7D-0E1F2A3B4C5D"));
    EXPECT_EQ(key.label, QStringLiteral("Pellmoor adaptive sync key"));

    const KeychainItem account = SyncSecrets::accountItem(syncAccount);
    EXPECT_EQ(account.service, QStringLiteral("local.pellmoor.adaptive-sync-account"));
    EXPECT_EQ(account.account, syncAccount);
    EXPECT_TRUE(account.label && account.label->contains(syncAccount));
}

TEST(SyncSecrets, AKeyIsStoredInItsVersionedLayoutAndReadBack)
{
    MemorySyncSecrets fixture;
    ASSERT_TRUE(await(fixture.secrets.storeKey(syncPartition, sampleStoredSyncKey())));
    EXPECT_EQ(fixture.stored(SyncSecrets::keyItem(syncPartition)), sampleSyncKeyItem);

    const std::optional<StoredSyncKey> read = await(fixture.secrets.key(syncPartition));
    ASSERT_TRUE(read);
    const StoredSyncKey expected = sampleStoredSyncKey();
    EXPECT_EQ(read->key, expected.key);
    EXPECT_EQ(read->kdf, expected.kdf);

    // A salt its length byte cannot count is never stored.
    StoredSyncKey longSalt = sampleStoredSyncKey();
    // 256 is the first length that does not fit one byte; cut to a byte it would read as 0. The
    // sample item stored above has to survive the refused store.
    longSalt.kdf.salt = QByteArray(256, 's');
    EXPECT_FALSE(await(fixture.secrets.storeKey(syncPartition, std::move(longSalt))));
    EXPECT_EQ(fixture.stored(SyncSecrets::keyItem(syncPartition)), sampleSyncKeyItem);
}

TEST(SyncSecrets, AKeyItemOfAnyOtherShapeIsNone)
{
    // Replaces as many bytes as it is given, so the item keeps its 66 bytes and one field alone is
    // wrong. The offsets are version 0, key 1, N 33, r 41, p 45, salt length 49 and salt 50.
    const auto changed = [](qsizetype at, const QByteArray& with) {
        QByteArray bytes = sampleSyncKeyItem;
        return bytes.replace(at, with.size(), with);
    };
    struct Case {
        const char* name;
        QByteArray item;
    };
    // Version 0 is built from a count because a "\0" literal would convert to an empty array and
    // change nothing. The length 0x11 claims 17 salt bytes where 16 follow, and 80000000 is
    // 2147483648, one more than a 32-bit int holds.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"the key alone", byteRun(0, 32)},
        {"one byte short", sampleSyncKeyItem.chopped(1)},
        {"one byte over", sampleSyncKeyItem + 'x'},
        {"version 0", changed(0, QByteArray(1, '\0'))},
        {"version 2", changed(0, "\x02")},
        {"a salt length one over", changed(49, "\x11")},
        {"r beyond an int", changed(41, QByteArray::fromHex("80000000"))},
        {"p beyond an int", changed(45, QByteArray::fromHex("ffffffff"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySyncSecrets fixture;
        fixture.put(SyncSecrets::keyItem(syncPartition), c.item);
        EXPECT_FALSE(await(fixture.secrets.key(syncPartition)));
    }
}

TEST(SyncSecrets, ReadsNeverUnlockAndAnythingButAFoundItemIsNone)
{
    struct Case {
        const char* name;
        bool present = true;
        bool locked = false;
        bool failing = false;
        bool reachable = true;
    };
    const std::vector<Case> cases = {
        {.name = "missing", .present = false},
        {.name = "locked", .locked = true},
        {.name = "failing", .failing = true},
        {.name = "no secret service", .reachable = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySyncSecrets fixture;
        // Three of the four cases hold good items, so the refusal there comes from the state of
        // the keyring and not from an absent item.
        if (c.present) {
            fixture.put(SyncSecrets::keyItem(syncPartition), sampleSyncKeyItem);
            fixture.put(SyncSecrets::accountItem(syncAccount), "app-password");
        }
        fixture.memory().locked = c.locked;
        fixture.memory().failing = c.failing;
        fixture.memory().reachable = c.reachable;

        EXPECT_FALSE(await(fixture.secrets.key(syncPartition)));
        EXPECT_FALSE(await(fixture.secrets.appPassword(syncAccount)));
        // A read that unlocked the keyring would have cleared this flag.
        EXPECT_EQ(fixture.memory().locked, c.locked);
        for (const auto& call : fixture.memory().calls) {
            EXPECT_EQ(call.kind, MemoryKeychainReader::Call::Kind::copyMatching);
            EXPECT_FALSE(call.allowUnlock);
        }
    }
}

TEST(SyncSecrets, StoresMayUnlockTheKeyringAndFailWhenItRefuses)
{
    struct Case {
        const char* name;
        bool stored;
        bool locked = false;
        bool failing = false;
        bool reachable = true;
    };
    const std::vector<Case> cases = {
        {.name = "unlocked", .stored = true},
        {.name = "locked, so unlocked by the store", .stored = true, .locked = true},
        {.name = "failing", .stored = false, .failing = true},
        {.name = "no secret service", .stored = false, .reachable = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySyncSecrets fixture;
        fixture.memory().locked = c.locked;
        fixture.memory().failing = c.failing;
        fixture.memory().reachable = c.reachable;

        EXPECT_EQ(await(fixture.secrets.storeKey(syncPartition, sampleStoredSyncKey())), c.stored);
        EXPECT_EQ(await(fixture.secrets.storeAppPassword(syncAccount, QStringLiteral("app-password"))), c.stored);
        EXPECT_EQ(fixture.stored(SyncSecrets::keyItem(syncPartition)).has_value(), c.stored);
        EXPECT_EQ(fixture.stored(SyncSecrets::accountItem(syncAccount)).has_value(), c.stored);
        for (const auto& call : fixture.memory().calls)
            EXPECT_TRUE(call.allowUnlock);
        // One store for the key and one for the password. A failing keyring is still asked twice
        // and refuses, while an unreachable one is not asked at all.
        EXPECT_EQ(fixture.calls(MemoryKeychainReader::Call::Kind::store), c.reachable ? 2 : 0);
    }
}

TEST(SyncSecrets, AnAppPasswordIsItsUtf8Text)
{
    MemorySyncSecrets fixture;
    // The last character takes four bytes in UTF-8 and a surrogate pair in the QString, so a
    // conversion that handles one unit at a time would not bring it back.
    const QString password = QString::fromUtf8("pässwörd-\xF0\x9F\x8C\xA7");
    ASSERT_TRUE(await(fixture.secrets.storeAppPassword(syncAccount, password)));
    EXPECT_EQ(fixture.stored(SyncSecrets::accountItem(syncAccount)), password.toUtf8());
    EXPECT_EQ(await(fixture.secrets.appPassword(syncAccount)), password);

    struct Case {
        const char* name;
        QByteArray item;
        std::optional<QString> password;
    };
    const std::vector<Case> cases = {
        {"ASCII", "abcd-efgh", QStringLiteral("abcd-efgh")},
        {"empty", {}, std::nullopt},
        {"not UTF-8", "abc\xff", std::nullopt},
        {"a cut-off character", "abc\xc3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.put(SyncSecrets::accountItem(syncAccount), c.item);
        EXPECT_EQ(await(fixture.secrets.appPassword(syncAccount)), c.password);
    }

    // Nothing to name the item or nothing to keep: the keyring is not asked.
    const auto before = fixture.memory().calls.size();
    EXPECT_FALSE(await(fixture.secrets.storeAppPassword(QString(), password)));
    EXPECT_FALSE(await(fixture.secrets.storeAppPassword(syncAccount, QString())));
    EXPECT_FALSE(await(fixture.secrets.appPassword(QString())));
    EXPECT_EQ(fixture.memory().calls.size(), before);
}

// ---- The real keyring of the private test session -------------------------------

// Items of the test's own on the session's keyring (so test programs running
// alongside never meet), removed at the end.
struct KeyringSyncSecrets {
    std::shared_ptr<NativeKeychainReader> keychain = std::make_shared<NativeKeychainReader>();
    SyncSecrets secrets{keychain};
    QUuid partition = QUuid::createUuid();
    QString account = QStringLiteral("sync-%1@dav.example").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));

    // Runs also when an ASSERT leaves the test early, so a failed run does not leave its items on
    // the keyring.
    ~KeyringSyncSecrets()
    {
        keychain->remove(SyncSecrets::keyItem(partition));
        keychain->remove(SyncSecrets::accountItem(account));
    }
};

TEST(SyncSecrets, OnTheKeyringBinaryKeysAndPasswordsComeBackAsStored)
{
    REQUIRE_TEST_SESSION();
    KeyringSyncSecrets fixture;
    StoredSyncKey zeroes = sampleStoredSyncKey();
    zeroes.kdf.salt = QByteArray(16, '\0');
    ASSERT_TRUE(await(fixture.secrets.storeKey(fixture.partition, std::move(zeroes))));
    ASSERT_TRUE(await(fixture.secrets.storeAppPassword(fixture.account, QStringLiteral("pässwörd"))));

    const std::optional<StoredSyncKey> read = await(fixture.secrets.key(fixture.partition));
    ASSERT_TRUE(read);
    // Compared with a new sample because `zeroes` was moved into the store. Salt bytes of zero
    // would be lost wherever the item passed through a null-terminated string.
    EXPECT_EQ(read->key, sampleStoredSyncKey().key);
    EXPECT_EQ(read->kdf.salt, QByteArray(16, '\0'));
    EXPECT_EQ(await(fixture.secrets.appPassword(fixture.account)), QStringLiteral("pässwörd"));
}

} // namespace
} // namespace tarnwick
