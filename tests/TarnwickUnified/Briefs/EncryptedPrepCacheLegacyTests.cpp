/*
 * These tests cover how a cache of sealed brief files reads its legacy folder and backs it up.
 * Each test builds a room with a temporary home and its own cache, plants sealed files straight
 * into the cache's folder, then runs legacyBriefs or backupLegacy to completion through runTask.
 * The results are checked both in the returned value and on disk, since a read can delete expired
 * files and a backup must leave its source and any earlier backup alone. Key and clock are fixed,
 * so what is sealed here can be opened by the cache and expiry does not depend on the real time.
 */
#include "Briefs/EncryptedPrepCache.h"
#include "Briefs/MemoryPrepKeyStore.h"
#include "Platform/SealedBox.h"
#include "TestSupport/Coroutines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using tarnwick::testing::runTask;

namespace {

// Shared by the cache's key store and by plant; with two different keys the cache could not open
// the planted files.
const QByteArray legacyKeyBytes(32, '\x3c');
const Instant legacyNow = Instant::fromUnixSeconds(1'800'000'000);

// A 64-digit cache key of its own for each number.
QString legacyKey(int number) { return QStringLiteral("%1").arg(number, 64, 16, QLatin1Char('0')); }

// The default expiry is an hour after legacyNow. Passing legacyNow itself gives a brief that
// already counts as expired. Equal arguments give equal briefs, so tests rebuild one to compare
// with what was read.
ValidatedBrief legacyBrief(const QString& key, Instant expiresAt = legacyNow + 3600)
{
    ValidatedBrief brief;
    brief.coverage = QStringLiteral("event_only");
    brief.generatedAt = legacyNow - 60;
    brief.model = QStringLiteral("Runtime default");
    brief.cacheKey = key;
    brief.expiresAt = expiresAt;
    return brief;
}

// Returns the file type bits along with the permissions, and 0 if nothing is there. lstat reports
// a link as a link, so one can't pass for the folder or file it points to.
unsigned legacyModeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}

// A file that can't be opened also gives an empty array, so the tests check the folder listing as
// well.
QByteArray legacyContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden and System make dot files, dangling links and pipes show up, so a stray leftover can't go
// unnoticed. Sorting by name keeps comparisons with a fixed list stable.
QStringList legacyEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The type of the expected value picks which alternative of the error to look at. An error holding
// another alternative gives a null pointer and so false.
bool refusedWith(const LegacyPrepError& error, auto expected)
{
    const auto* held = std::get_if<decltype(expected)>(&error);
    return held && *held == expected;
}

// A cache over "MeetingPrep" in a temporary home; files are sealed straight
// into the folder, as an earlier version of the program left them.
struct LegacyCacheRoom {
    // Members are initialised in this order, and the cache needs both the home path and the
    // worker. Destruction runs in reverse, so the directory is removed last.
    QTemporaryDir home;
    std::shared_ptr<SerialWorker> worker = std::make_shared<SerialWorker>();
    std::unique_ptr<EncryptedPrepCache> cache = std::make_unique<EncryptedPrepCache>(
        worker, std::make_shared<MemoryPrepKeyStore>(legacyKeyBytes), home.path() + "/MeetingPrep");
    // Nothing here creates AdaptivePrep, so a backup has to make the parent folder too.
    QString backup = home.path() + "/AdaptivePrep/V1-private-backup";

    QString folder() const { return cache->directory(); }
    QString fileOf(const QString& key) const { return folder() + "/" + key + ".sealed"; }

    // A given name changes only the file name; the seal stays bound to the brief's own key.
    // Planting the same name again replaces the file's contents. It returns void because the
    // ASSERT macros need that.
    void plant(const ValidatedBrief& brief, const QString& name = {})
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        ::chmod(QFile::encodeName(folder()).constData(), 0700);
        const auto box = SealedBox::seal(QByteArray::fromStdString(*json::encode(brief)), legacyKeyBytes, brief.cacheKey.toUtf8());
        ASSERT_TRUE(box);
        QFile file(name.isEmpty() ? fileOf(brief.cacheKey) : folder() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*box);
    }
};

} // namespace

TEST(LegacyPrepRead, AThousandSealedFilesAreReadAndOneMoreIsOverBudgetBeforeAnyIsOpened)
{
    LegacyCacheRoom room;
    for (int number = 1; number <= 1000; ++number)
        room.plant(legacyBrief(legacyKey(number)));
    // Neither counts as a legacy file, so neither tips the count over.
    room.plant(legacyBrief(legacyKey(5000)), legacyKey(5000) + ".SEALED");
    room.plant(legacyBrief(legacyKey(5001)), legacyKey(5001) + ".sealed.bak");

    const auto read = runTask(room.cache->legacyBriefs(legacyNow));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1000u);
    // Zero padding makes name order equal number order, so key 1 is expected first.
    EXPECT_EQ(read->front(), legacyBrief(legacyKey(1)));

    // The 1001st is expired: had anything been read, its file would be gone.
    room.plant(legacyBrief(legacyKey(1001), legacyNow));
    const auto over = runTask(room.cache->legacyBriefs(legacyNow));
    ASSERT_FALSE(over);
    EXPECT_TRUE(refusedWith(over.error(), AdaptiveError::budget));
    EXPECT_TRUE(QFileInfo::exists(room.fileOf(legacyKey(1001))));
}

TEST(LegacyPrepRead, OnlyUnexpiredBriefsOfExactlySealedFilesComeBackAndExpiredFilesGo)
{
    LegacyCacheRoom room;
    const auto none = runTask(room.cache->legacyBriefs(legacyNow));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty()) << "no folder, no briefs";
    // Reading must not create the folder as a side effect.
    EXPECT_FALSE(QFileInfo::exists(room.folder()));

    room.plant(legacyBrief(legacyKey(1)));
    room.plant(legacyBrief(legacyKey(2), legacyNow)); // expires exactly now
    // Names a careless match would take; each would be refused if it were read.
    room.plant(legacyBrief(legacyKey(3)), legacyKey(3) + ".SEALED");
    room.plant(legacyBrief(legacyKey(4)), legacyKey(4) + ".sealed.bak");
    room.plant(legacyBrief(legacyKey(5)), "notes.sealed.bak");

    const auto read = runTask(room.cache->legacyBriefs(legacyNow));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, std::vector<ValidatedBrief>{legacyBrief(legacyKey(1))});
    EXPECT_FALSE(QFileInfo::exists(room.fileOf(legacyKey(2))));
    EXPECT_TRUE(QFileInfo::exists(room.fileOf(legacyKey(1))));
}

// Every case also holds a good file for key 1, so the failure shows that one refused file ends the
// whole read instead of being skipped.
TEST(LegacyPrepRead, AFileTheCacheRefusesEndsTheReadAsCacheUnavailable)
{
    struct Case {
        const char* name;
        std::function<void(LegacyCacheRoom&)> plant;
    };
    const Case cases[] = {
        {"a name that is no key", [](LegacyCacheRoom& room) { room.plant(legacyBrief(legacyKey(2)), "draft.sealed"); }},
        {"sealed under another key",
         [](LegacyCacheRoom& room) { room.plant(legacyBrief(legacyKey(2)), legacyKey(3) + ".sealed"); }},
        {"a link to a sealed file elsewhere",
         [](LegacyCacheRoom& room) {
             // Name, key and contents all match here, which leaves the link itself as the only
             // ground for refusal.
             room.plant(legacyBrief(legacyKey(2)));
             const QString moved = room.home.path() + "/moved.sealed";
             ASSERT_TRUE(QFile::rename(room.fileOf(legacyKey(2)), moved));
             ASSERT_TRUE(QFile::link(moved, room.fileOf(legacyKey(2))));
         }},
        {"a folder", [](LegacyCacheRoom& room) { ASSERT_TRUE(QDir().mkpath(room.fileOf(legacyKey(2)))); }},
    };
    for (const auto& c : cases) {
        LegacyCacheRoom room;
        room.plant(legacyBrief(legacyKey(1)));
        c.plant(room);
        const auto read = runTask(room.cache->legacyBriefs(legacyNow));
        ASSERT_FALSE(read) << c.name;
        EXPECT_TRUE(refusedWith(read.error(), AgentPrepFailure::cacheUnavailable)) << c.name;
    }
}

TEST(LegacyPrepBackup, CopiesOnlyRegularFilesIntoAPrivateFolder)
{
    LegacyCacheRoom room;
    room.plant(legacyBrief(legacyKey(1)));
    ::chmod(QFile::encodeName(room.fileOf(legacyKey(1))).constData(), 0644);
    const QString outside = room.home.path() + "/private-notes.txt";
    {
        QFile notes(outside);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("never copied");
    }
    ASSERT_TRUE(QFile::link(outside, room.folder() + "/notes.sealed"));
    ASSERT_TRUE(QFile::link(room.home.path() + "/missing", room.folder() + "/dangling"));
    ASSERT_TRUE(QDir().mkpath(room.folder() + "/nested"));
    // Opening a pipe for reading normally blocks until a writer appears, so a backup that tried to
    // copy it that way would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(room.folder() + "/pipe").constData(), 0600), 0);

    ASSERT_TRUE(runTask(room.cache->backupLegacy(room.backup)));

    EXPECT_EQ(legacyEntries(room.backup), QStringList{legacyKey(1) + ".sealed"});
    EXPECT_EQ(legacyModeOf(room.backup), unsigned(S_IFDIR | 0700));
    const QString copy = room.backup + "/" + legacyKey(1) + ".sealed";
    // The source was set to 0644, so 0600 shows that the copy gets its own mode rather than
    // inheriting one.
    EXPECT_EQ(legacyModeOf(copy), unsigned(S_IFREG | 0600));
    EXPECT_EQ(legacyContents(copy), legacyContents(room.fileOf(legacyKey(1))));
    EXPECT_EQ(legacyEntries(room.home.path() + "/AdaptivePrep"), QStringList{"V1-private-backup"}) << "no partial copy left";
}

TEST(LegacyPrepBackup, AnythingAlreadyAtTheBackupPathIsLeftAsItIs)
{
    { // A second backup keeps the first one whole.
        LegacyCacheRoom room;
        room.plant(legacyBrief(legacyKey(1)));
        ASSERT_TRUE(runTask(room.cache->backupLegacy(room.backup)));
        const QString first = room.backup + "/" + legacyKey(1) + ".sealed";
        const QByteArray kept = legacyContents(first);
        // The later expiry changes the source file's contents, so an overwritten copy would differ
        // from the bytes kept above. The extra key 2 would reveal a merge into the old backup.
        room.plant(legacyBrief(legacyKey(1), legacyNow + 7200));
        room.plant(legacyBrief(legacyKey(2)));
        ASSERT_TRUE(runTask(room.cache->backupLegacy(room.backup)));
        EXPECT_EQ(legacyEntries(room.backup), QStringList{legacyKey(1) + ".sealed"});
        EXPECT_EQ(legacyContents(first), kept);
    }
    { // A link at the backup path is not followed.
        LegacyCacheRoom room;
        room.plant(legacyBrief(legacyKey(1)));
        const QString elsewhere = room.home.path() + "/elsewhere";
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        ASSERT_TRUE(QDir().mkpath(room.home.path() + "/AdaptivePrep"));
        ASSERT_TRUE(QFile::link(elsewhere, room.backup));
        ASSERT_TRUE(runTask(room.cache->backupLegacy(room.backup)));
        EXPECT_TRUE(legacyEntries(elsewhere).isEmpty());
    }
    { // No cache folder: no backup.
        LegacyCacheRoom room;
        // Having nothing to back up counts as success, and neither folder is created.
        ASSERT_TRUE(runTask(room.cache->backupLegacy(room.backup)));
        EXPECT_FALSE(QFileInfo::exists(room.backup));
        EXPECT_FALSE(QFileInfo::exists(room.folder()));
    }
}
