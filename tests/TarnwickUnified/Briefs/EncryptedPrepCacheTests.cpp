/*
 * Drives the brief cache through its coroutines, with a key store that can be locked and a serial
 * worker that does the work. While the key is locked a stored brief stays in memory, and after
 * unlocking persistSessionValues seals it to a file. Each test builds its own room, so folders,
 * keys and worker are not shared between tests. One test holds the worker still while the cache
 * object goes away, and another scans the temporary home for plaintext.
 */
#include "Briefs/EncryptedPrepCache.h"
#include "Briefs/MemoryPrepKeyStore.h"
#include "TestSupport/Coroutines.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>

using namespace tarnwick;
using tarnwick::testing::runTask;

namespace {

const QString asyncKeyA = QString(64, u'a');
const QString asyncKeyB = QString(64, u'b');
const QByteArray asyncKeyBytes(32, '\x71');
const Instant asyncNow = Instant::fromUnixSeconds(1'800'000'000);
const QString asyncSentence = QStringLiteral("The merger terms stay confidential until Thursday's board call.");

// Generated one minute before asyncNow and expiring an hour after it, so a read at asyncNow finds
// the brief live. The sentence in limitations is the text the plaintext scan searches for.
ValidatedBrief asyncBrief(const QString& key)
{
    ValidatedBrief brief;
    brief.limitations = {asyncSentence};
    brief.coverage = QStringLiteral("event_only");
    brief.generatedAt = asyncNow - 60;
    brief.model = QStringLiteral("Runtime default");
    brief.cacheKey = key;
    brief.expiresAt = asyncNow + 3600;
    return brief;
}

// The memory key store, noting every thread that asked it for the key.
class ThreadRecordingKeys final : public PrepKeyProviding {
public:
    explicit ThreadRecordingKeys(std::shared_ptr<MemoryPrepKeyStore> keys) : m_keys(std::move(keys)) {}
    Result<QByteArray, AgentPrepFailure> key() override
    {
        // key() runs on the worker while threads() is called from the test's own thread, so both
        // take the lock. The set is returned as a copy, which the caller can walk without holding
        // it.
        const std::lock_guard guard(m_mutex);
        m_threads.insert(QThread::currentThread());
        return m_keys->key();
    }
    std::set<QThread*> threads() const
    {
        const std::lock_guard guard(m_mutex);
        return m_threads;
    }

private:
    std::shared_ptr<MemoryPrepKeyStore> m_keys;
    mutable std::mutex m_mutex;
    std::set<QThread*> m_threads;
};

struct AsyncPrepRoom {
    QTemporaryDir home;
    std::shared_ptr<MemoryPrepKeyStore> memoryKeys;
    std::shared_ptr<ThreadRecordingKeys> keys;
    std::shared_ptr<SerialWorker> worker = std::make_shared<SerialWorker>();
    // Declared last because its initializer uses the worker, the keys and the home path. It is
    // also destroyed first, before the temporary folder is removed.
    std::unique_ptr<EncryptedPrepCache> cache;

    explicit AsyncPrepRoom(bool unlocked = true)
        : memoryKeys(std::make_shared<MemoryPrepKeyStore>(asyncKeyBytes, unlocked)),
          keys(std::make_shared<ThreadRecordingKeys>(memoryKeys)),
          cache(std::make_unique<EncryptedPrepCache>(worker, keys, home.path() + "/MeetingPrep"))
    {
    }
    QString fileOf(const QString& key) const { return cache->directory() + "/" + key + ".sealed"; }
};

} // namespace

TEST(EncryptedPrepCache, ALockedStoreIsServedFromMemoryThenSealedOffTheMainThread)
{
    AsyncPrepRoom room(false);
    const auto brief = asyncBrief(asyncKeyA);
    const auto stored = runTask(room.cache->store(brief));
    // The store reports an error although the brief is kept: the next read must still return it,
    // and not even the folder may have been created.
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().kind, PrepCacheError::Kind::cacheUnavailable);
    EXPECT_EQ(*runTask(room.cache->brief(asyncKeyA, asyncNow)), brief);
    EXPECT_FALSE(QFileInfo::exists(room.cache->directory()));

    room.memoryKeys->unlock();
    ASSERT_TRUE(runTask(room.cache->persistSessionValues()));
    struct stat info {};
    // lstat does not follow links, so the mode checked is that of the entry itself.
    ASSERT_EQ(::lstat(QFile::encodeName(room.fileOf(asyncKeyA)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // With no session values left, the read that follows has to come from the sealed file.
    EXPECT_EQ(runTask(room.cache->sessionValueCount()), 0u);
    EXPECT_EQ(*runTask(room.cache->brief(asyncKeyA, asyncNow)), brief);

    const auto threads = room.keys->threads();
    // One recorded thread, different from this one, shows that the key was asked for on the worker
    // throughout.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), QThread::currentThread());
}

TEST(EncryptedPrepCache, TheCacheMayGoWhileItsWorkIsQueued)
{
    AsyncPrepRoom room;
    QSemaphore gate;
    // Blocks the worker so that the store and the write are still waiting when the cache is reset.
    // The gate must open before runTask waits on them, or the test would hang.
    auto held = room.worker->run([&gate] { gate.acquire(); });
    auto storing = room.cache->store(asyncBrief(asyncKeyA));
    auto writing = room.cache->write("{}", asyncKeyB);
    room.cache.reset();
    gate.release();
    EXPECT_TRUE(runTask(std::move(storing)));
    EXPECT_TRUE(runTask(std::move(writing)));
    // The path is spelled out because fileOf goes through the cache, which is null by now.
    EXPECT_TRUE(QFileInfo::exists(room.home.path() + "/MeetingPrep/" + asyncKeyA + ".sealed"));
    EXPECT_TRUE(QFileInfo::exists(room.home.path() + "/MeetingPrep/" + asyncKeyB + ".sealed"));
}

// Links, foreign names and oversized files are refused by the folder's own
// tests; this one looks at every byte left anywhere under the home.
TEST(EncryptedPrepCache, NoFileLeftBehindHoldsTheBriefInPlaintext)
{
    struct Case {
        const char* name;
        bool unlocked;
        std::function<void(AsyncPrepRoom&)> afterStore;
    };
    const Case cases[] = {
        {"sealed at once", true, [](AsyncPrepRoom&) {}},
        {"kept locked", false, [](AsyncPrepRoom&) {}},
        {"persisted after unlock", false,
         [](AsyncPrepRoom& room) {
             room.memoryKeys->unlock();
             // A failed assertion returns from this lambda alone, so the scan below still runs for
             // the case.
             ASSERT_TRUE(runTask(room.cache->persistSessionValues()));
         }},
    };
    for (const auto& c : cases) {
        AsyncPrepRoom room(c.unlocked);
        (void)runTask(room.cache->store(asyncBrief(asyncKeyA)));
        c.afterStore(room);
        // Hidden and system entries are included so that leftover temporary files are read too.
        QDirIterator files(room.home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
            const QByteArray bytes = file.readAll();
            EXPECT_FALSE(bytes.contains(asyncSentence.toUtf8())) << c.name << " " << file.fileName().toStdString();
            // The single word also catches a copy that was split or had its apostrophe escaped,
            // which the whole sentence would miss.
            EXPECT_FALSE(bytes.contains("confidential")) << c.name << " " << file.fileName().toStdString();
        }
    }
}
