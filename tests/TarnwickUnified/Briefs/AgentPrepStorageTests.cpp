/*
 * Checks how AgentPrepStorage ties one keyring key to two caches, one for briefs and one for
 * timeline texts. The key store must hold a key before a store call succeeds and leaves a .sealed
 * file; until then values wait in memory and persistSessionValues writes them out later. A check
 * run has no key store and uses memory caches throughout. Destruction while the keyring is still
 * being asked is covered as well.
 */
#include "Briefs/AgentPrepStorage.h"

#include "Briefs/EncryptedPrepCache.h"
#include "Briefs/EncryptedTimelineContextCache.h"
#include "Briefs/KeychainPrepKeyResolver.h"
#include "Briefs/MemoryPrepCache.h"
#include "Briefs/MemoryTimelineContextCache.h"
#include "Briefs/NativePrepKeyStore.h"
#include "Platform/MemoryKeychainReader.h"
#include "TestSupport/Coroutines.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace tarnwick;

namespace {

const Instant storageNow = Instant::fromUnixSeconds(1'800'000'000);

// A keyring that takes its time to answer, as a busy session bus does.
class SlowPrepKeyring final : public KeychainReading {
public:
    bool serviceReachable() override { return true; }
    KeychainRead copyMatching(const KeychainItem&, bool) override
    {
        // Blocks the thread that asks, which keeps the request under way while the test destroys
        // the storage.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return {.status = KeychainStatus::itemNotFound};
    }
    // Refusing to store means that no new key can be kept, which is why unlocking fails with this
    // keyring while restoring, which merely finds nothing, succeeds.
    KeychainStatus store(const KeychainItem&, const QByteArray&, bool) override { return KeychainStatus::failure; }
    KeychainStatus remove(const KeychainItem&) override { return KeychainStatus::failure; }
};

} // namespace

TEST(AgentPrepStorage, OneKeyFromTheKeyringSealsBothCachesAndACheckRunKeepsAllInMemory)
{
    QTemporaryDir home;
    auto keyring = std::make_shared<MemoryKeychainReader>();
    // Placed where the key store looks: the default service, account "cache-v1", 32 bytes long.
    keyring->items[{KeychainPrepKeyResolver::defaultService(), "cache-v1"}] = QByteArray(32, '\x11');
    AgentPrepStorage storage({.keyring = keyring,
                              .briefFolder = home.filePath("MeetingPrep"),
                              .timelineFolder = home.filePath("TimelineContext")});
    ASSERT_NE(storage.keyStore(), nullptr);
    // Has to come before the stores below, which would otherwise report failure and leave no file.
    ASSERT_TRUE(tarnwick::testing::runTask(storage.keyStore()->restoreExistingKey()));

    // The key becomes the file name, so this entry is expected as 64 times "c" followed by
    // ".sealed".
    const CachedTimelineContext line{.key = QString(64, u'c'), .text = "Budget follow-up", .generatedAt = storageNow};
    ASSERT_TRUE(tarnwick::testing::runTask(storage.timelineContextCache().store(line)));
    EXPECT_TRUE(QFile::exists(home.filePath("TimelineContext/" + line.key + ".sealed")));
    ValidatedBrief brief;
    brief.cacheKey = QString(64, u'b');
    brief.expiresAt = storageNow + 60;
    ASSERT_TRUE(tarnwick::testing::runTask(storage.agentDiskCache().store(brief)));
    EXPECT_TRUE(QFile::exists(home.filePath("MeetingPrep/" + brief.cacheKey + ".sealed")));
    EXPECT_TRUE(dynamic_cast<EncryptedTimelineContextCache*>(&storage.timelineContextCache()));

    auto checkKeyring = std::make_shared<MemoryKeychainReader>();
    // A keyring is supplied even though a check run should not use it: its empty call list at the
    // end, after both caches and the coordinator were asked for, proves that it was left alone.
    AgentPrepStorage check({.checkRun = true, .keyring = checkKeyring});
    EXPECT_EQ(check.keyStore(), nullptr);
    EXPECT_TRUE(dynamic_cast<MemoryPrepCache*>(&check.agentDiskCache()));
    EXPECT_TRUE(dynamic_cast<MemoryTimelineContextCache*>(&check.timelineContextCache()));
    check.coordinator();
    EXPECT_TRUE(checkKeyring->calls.empty());
}

// The key store's queued work holds the store, which holds the worker:
// going away meanwhile must neither hang nor free what that work uses.
TEST(AgentPrepStorage, GoingAwayWhileTheKeyringIsAskedWaitsForIt)
{
    auto storage = std::make_unique<AgentPrepStorage>(AgentPrepStorage::Options{.keyring = std::make_shared<SlowPrepKeyring>()});
    storage->timelineContextCache();
    // Both requests start before the storage goes and are awaited after it, so their answers must
    // not depend on the storage object still existing.
    auto restoring = storage->keyStore()->restoreExistingKey();
    auto unlocking = storage->keyStore()->unlock();
    storage.reset();
    EXPECT_TRUE(tarnwick::testing::runTask(std::move(restoring)));
    EXPECT_FALSE(tarnwick::testing::runTask(std::move(unlocking)));
}

// What was kept in memory before the key arrived is sealed into both folders.
TEST(AgentPrepStorage, EnablingSealsWhatBothCachesKeptInMemory)
{
    QTemporaryDir home;
    auto keyring = std::make_shared<MemoryKeychainReader>();
    AgentPrepStorage storage({.keyring = keyring,
                              .briefFolder = home.filePath("MeetingPrep"),
                              .timelineFolder = home.filePath("TimelineContext")});
    const CachedTimelineContext line{.key = QString(64, u'd'), .text = "Roadmap", .generatedAt = storageNow};
    ValidatedBrief brief;
    brief.cacheKey = QString(64, u'e');
    brief.expiresAt = storageNow + 60;
    // False here means not sealed, not lost: without a key the value stays in memory, and the
    // brief folder is not even created.
    EXPECT_FALSE(tarnwick::testing::runTask(storage.timelineContextCache().store(line)));
    EXPECT_FALSE(tarnwick::testing::runTask(storage.agentDiskCache().store(brief)));
    EXPECT_FALSE(QDir(home.filePath("MeetingPrep")).exists());

    // The keyring starts out empty, so it is unlocking that provides the key. It must precede
    // persistSessionValues, which needs that key to seal.
    ASSERT_TRUE(tarnwick::testing::runTask(storage.keyStore()->unlock()));
    ASSERT_TRUE(tarnwick::testing::runTask(storage.persistSessionValues()));
    EXPECT_TRUE(QFile::exists(home.filePath("TimelineContext/" + line.key + ".sealed")));
    EXPECT_TRUE(QFile::exists(home.filePath("MeetingPrep/" + brief.cacheKey + ".sealed")));

    // With no key store there is nothing to seal, and that counts as success.
    AgentPrepStorage check({.checkRun = true});
    EXPECT_TRUE(tarnwick::testing::runTask(check.persistSessionValues()));
}
