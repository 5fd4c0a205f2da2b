/*
 * Checks how long a cached timeline line lives, where it is kept and which payloads are refused.
 * Lines stored with the key unlocked become sealed files, while lines stored with it locked stay
 * in the cache object's memory until persistSessionValues writes them. Replacing the cache object
 * over the same folder, keys and worker therefore separates what is on disk from what was only
 * remembered. Reads give a result around an optional: an error means the line could not be served,
 * and an empty optional is an ordinary miss.
 */
#include "Briefs/EncryptedTimelineContextCache.h"
#include "Briefs/MemoryPrepKeyStore.h"
#include "TestSupport/Coroutines.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tarnwick;
using tarnwick::testing::runTask;

namespace {

const QString lineKeyA = QString(64, u'a');
const QString lineKeyB = QString(64, u'b');
const QString lineKeyC = QString(64, u'c');
const QByteArray lineKeyBytes(32, '\x3c');
const Instant lineNow = Instant::fromUnixSeconds(1'800'000'000);

CachedTimelineContext timelineLine(const QString& key, const QString& text, Instant generatedAt = lineNow - 60)
{
    return {.key = key, .text = text, .generatedAt = generatedAt};
}

bool isLineCacheUnavailable(const PrepCacheError& error) { return error.kind == PrepCacheError::Kind::cacheUnavailable; }

// A cache over "TimelineContext" in a temporary home, on a real worker; a
// restart is a new cache object over the same folder.
struct TimelineCacheRoom {
    QTemporaryDir home;
    std::shared_ptr<MemoryPrepKeyStore> keys;
    std::shared_ptr<SerialWorker> worker = std::make_shared<SerialWorker>();
    std::unique_ptr<EncryptedTimelineContextCache> cache;

    explicit TimelineCacheRoom(bool unlocked = true) : keys(std::make_shared<MemoryPrepKeyStore>(lineKeyBytes, unlocked))
    {
        // The body runs after the member initializers, so the home, keys and worker exist before
        // the first cache is built.
        restart();
    }
    // Session memory goes with the old cache object, while the files and the key's locked or
    // unlocked state carry over.
    void restart() { cache = std::make_unique<EncryptedTimelineContextCache>(worker, keys, home.path() + "/TimelineContext"); }
    QString fileOf(const QString& key) const { return cache->directory() + "/" + key + ".sealed"; }
    // A folder that was never created gives an empty list, so this also works for rooms that
    // stayed locked.
    QStringList sealedFiles() const { return QDir(cache->directory()).entryList({"*.sealed"}, QDir::Files, QDir::Name); }
    auto read(const QString& key, Instant now = lineNow) { return runTask(cache->context(key, now)); }
    auto put(const CachedTimelineContext& entry) { return runTask(cache->store(entry)); }
};

} // namespace

TEST(EncryptedTimelineContextCache, ALineIsServedForJustUnderAWeekAndItsFileGoesWhenReadLater)
{
    struct Case {
        double age;
        bool served;
    };
    // A week is 7 * 86400 = 604800 seconds. One second less is served, and exactly a week is
    // already too old.
    for (const Case c : {Case{604799, true}, Case{604800, false}}) {
        TimelineCacheRoom room;
        const auto entry = timelineLine(lineKeyA, "Quarterly numbers with finance", lineNow - c.age);
        ASSERT_TRUE(room.put(entry));
        room.restart(); // read from the sealed file, not from this session's memory
        const auto read = room.read(lineKeyA);
        ASSERT_TRUE(read) << c.age;
        // Expiry is a successful read with an empty optional, and that same read removes the file.
        EXPECT_EQ(*read, c.served ? std::optional(entry) : std::nullopt) << c.age;
        EXPECT_EQ(QFileInfo::exists(room.fileOf(lineKeyA)), c.served) << c.age;
    }
}

TEST(EncryptedTimelineContextCache, PruneKeepsOnlyTheGivenKeysOnDiskAndInMemory)
{
    TimelineCacheRoom room;
    const QString lockedKeep = QString(64, u'd'), lockedDrop = QString(64, u'e');
    // Three lines are sealed while the key is unlocked, then two are stored under the lock and
    // exist only in memory, so a single prune has to cover both places.
    for (const auto& key : {lineKeyA, lineKeyB, lineKeyC})
        ASSERT_TRUE(room.put(timelineLine(key, "sealed " + key.left(1))));
    room.keys->lock();
    for (const auto& key : {lockedKeep, lockedDrop})
        EXPECT_TRUE(isLineCacheUnavailable(room.put(timelineLine(key, "in memory " + key.left(1))).error()));

    // Runs with the key still locked, so deleting sealed files must not depend on opening them. Of
    // a, b, c, d and e, only b and d survive.
    ASSERT_TRUE(runTask(room.cache->prune({lineKeyB, lockedKeep})));
    EXPECT_EQ(room.sealedFiles(), QStringList{lineKeyB + ".sealed"});
    EXPECT_EQ(*room.read(lockedKeep), timelineLine(lockedKeep, "in memory d"));
    EXPECT_EQ(*room.read(lockedDrop), std::nullopt);
    // Line b was sealed to a file, so the key is unlocked before it is read back.
    room.keys->unlock();
    EXPECT_EQ(*room.read(lineKeyB), timelineLine(lineKeyB, "sealed b"));
    EXPECT_EQ(*room.read(lineKeyA), std::nullopt);
}

TEST(EncryptedTimelineContextCache, WhileLockedALineLivesOnlyForTheSession)
{
    TimelineCacheRoom room(false);
    const auto entry = timelineLine(lineKeyA, "Hiring loop debrief");
    const auto stored = room.put(entry);
    ASSERT_FALSE(stored);
    EXPECT_TRUE(isLineCacheUnavailable(stored.error()));
    EXPECT_EQ(*room.read(lineKeyA), entry);
    EXPECT_FALSE(QFileInfo::exists(room.cache->directory()));

    room.restart();
    // With no file and no memory left this is a miss, not an error, even though the key is still
    // locked.
    EXPECT_EQ(*room.read(lineKeyA), std::nullopt);

    // Sealed once the user turns the encrypted cache on with the key unlocked.
    (void)room.put(entry);
    room.keys->unlock();
    // The line was stored before the unlock, so this call is what has to write it. The restart
    // then rules out session memory as the source of the read.
    ASSERT_TRUE(runTask(room.cache->persistSessionValues()));
    room.restart();
    EXPECT_EQ(*room.read(lineKeyA), entry);
}

TEST(EncryptedTimelineContextCache, TheSecondStoreUnderAKeyReplacesTheFirst)
{
    for (const bool unlocked : {true, false}) {
        TimelineCacheRoom room(unlocked);
        (void)room.put(timelineLine(lineKeyA, "first"));
        (void)room.put(timelineLine(lineKeyA, "second", lineNow - 30));
        EXPECT_EQ(*room.read(lineKeyA), timelineLine(lineKeyA, "second", lineNow - 30)) << unlocked;
        // The file is named after the key, so two unlocked stores leave one file, and two locked
        // stores leave none.
        EXPECT_EQ(room.sealedFiles().size(), unlocked ? 1 : 0) << unlocked;
    }
}

TEST(EncryptedTimelineContextCache, PayloadsThatAreNotThisKeysLineAreRefused)
{
    struct Case {
        const char* name;
        QByteArray payload;
        PrepCacheError::Kind expected;
    };
    // The first payload decodes properly but names key b inside a file for key a, so it is
    // reported as unavailable rather than undecodable.
    const Case cases[] = {
        {"another key's line", QByteArray::fromStdString(*json::encode(timelineLine(lineKeyB, "theirs"))),
         PrepCacheError::Kind::cacheUnavailable},
        {"not a line", R"({"text":"no key or date"})", PrepCacheError::Kind::undecodable},
        {"not JSON", "\x01\x02", PrepCacheError::Kind::undecodable},
    };
    for (const auto& c : cases) {
        TimelineCacheRoom room;
        // Writes through the underlying sealed store, so the file opens with the right key and the
        // refusal can only come from the payload itself.
        ASSERT_TRUE(runTask(room.cache->sealedStore().write(c.payload, lineKeyA))) << c.name;
        const auto read = room.read(lineKeyA);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().kind, c.expected) << c.name;
        // A refused payload stays on disk, unlike an expired line, whose file goes when it is
        // read.
        EXPECT_TRUE(QFileInfo::exists(room.fileOf(lineKeyA))) << c.name;
    }
    TimelineCacheRoom room;
    // A key of another shape is refused on both store and read, instead of being treated as a
    // miss.
    EXPECT_TRUE(isLineCacheUnavailable(room.put(timelineLine("not-a-digest", "x")).error()));
    EXPECT_TRUE(isLineCacheUnavailable(room.read("not-a-digest").error()));
}
