/*
 * Exercises the photo cache on disk in temporary folders: file names and modes, size and age
 * limits, links, pruning and the removal of an account. Most tests call the file store directly
 * through a shared fixture; the last two go through the cache class, whose operations are awaited
 * as coroutines. Files are made either by the store's own write or, for states a write would not
 * leave behind, by hand from bytes built here. The time is passed into each call, so entries age
 * without any waiting.
 */
#include "CalendarSources/Google/GoogleAttendeePhoto.h"
#include "CalendarSources/Google/GoogleAttendeePhotoDiskCache.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

namespace tarnwick {
namespace {

// The quarter second is exact in a double and lets a test see whether fractions of a second reach
// the file's date.
const Instant now = Instant::fromUnixSeconds(1'717'236'000.25);

// A different side gives different bytes, which is how a test tells a rewritten photo from the
// first one.
QByteArray png(int side = 8)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// A photo file as the cache writes it, for files a test crafts itself.
QByteArray entryFile(Instant date, const QByteArray& image)
{
    QCborMap map;
    map.insert(QStringLiteral("date"), QCborValue(QCborKnownTags::UnixTime_t, QCborValue(date.unixSeconds())));
    map.insert(QStringLiteral("image"), QCborValue(image));
    return map.toCborValue().toCbor();
}

// Uses lstat so that a link would be judged itself, not its target. The mask drops the file type
// and keeps the permission bits. If the call fails, the expectation is recorded and the result is
// 0, which matches none of the modes expected here.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_mode & 07777;
}

class PhotoFileStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // With mask 022, files and folders made with the usual modes would come out as 0644 and
        // 0755. The 0600 and 0700 expected below therefore show that the store restricts them
        // itself, whatever mask the test run was started with. The mask belongs to the whole
        // process, so TearDown puts the old one back.
        previousMask = ::umask(022);
    }
    void TearDown() override { ::umask(previousMask); }

    // None of the three levels exists at first, so the store has to create the parents as well as
    // the root.
    QString root() const { return folder.path() + QStringLiteral("/cache/ns/AttendeePhotos"); }

    // Goes past the store's write, so neither the session, the size limit nor pruning has a say in
    // what lands on disk.
    void put(const QString& account, const QString& key, const QByteArray& contents)
    {
        QDir().mkpath(store.accountFolder(account));
        QFile file(store.photoFile(account, key));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    // Passes the fixture's one session, so a test that deactivates it stops the writes that
    // follow.
    void write(const QString& account, const QString& key, Instant date, const QByteArray& image = png())
    {
        store.write(image, account, key, date, session);
    }

    // Must stay ahead of `store`: members are built in the order of their declaration, and the
    // store's initialiser calls root(), which reads this folder's path.
    QTemporaryDir folder;
    GooglePhotoFileStore store{root()};
    GooglePhotoCacheSession session;
    mode_t previousMask = 0;
};

TEST_F(PhotoFileStoreTest, WritesPrivateFilesAndReadsThemBack)
{
    const QByteArray image = png();
    write("account-key", "id:123", now, image);

    const QString file = store.photoFile("account-key", "id:123");
    // File and folder names are digests, so account and entry keys don't appear in the paths.
    EXPECT_EQ(QFileInfo(file).fileName(), googlePhotoDigest("id:123") + ".photo");
    EXPECT_EQ(QFileInfo(file).dir().dirName(), googlePhotoDigest("account-key"));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(store.accountFolder("account-key")), 0700u);
    EXPECT_EQ(modeOf(root()), 0700u);
    EXPECT_EQ(modeOf(folder.path() + "/cache"), 0700u);
    // The file carries its entry's date, and nothing else is left behind.
    struct stat status {};
    ::stat(QFile::encodeName(file).constData(), &status);
    // The date is compared to a microsecond, so a store that kept whole seconds would miss by 0.25
    // and fail.
    EXPECT_NEAR(double(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec / 1e9, now.unixSeconds(), 1e-6);
    EXPECT_EQ(QDir(store.accountFolder("account-key")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

    EXPECT_EQ(store.read("account-key", "id:123", now + 10), image);
    EXPECT_FALSE(store.read("other-account", "id:123", now));
    EXPECT_FALSE(store.read("account-key", "id:124", now));

    // A rewrite replaces the file whole and keeps it private.
    const QByteArray second = png(12);
    write("account-key", "id:123", now + 5, second);
    EXPECT_EQ(store.read("account-key", "id:123", now + 10), second);
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(PhotoFileStoreTest, WritesImagesUpToTheSizeLimitOnly)
{
    QByteArray largest = png();
    // Zero bytes after the picture bring it to exactly the limit. One more byte must be refused
    // before a folder is made, which is why the oversized write comes first, while the root is
    // still absent.
    largest.append(QByteArray(GooglePhotoFileStore::largestImage - largest.size(), '\0'));
    write("a", "big", now, largest + "x");
    EXPECT_FALSE(QFileInfo::exists(root())) << "no folder for an image it will not write";
    write("a", "big", now, largest);
    EXPECT_EQ(store.read("a", "big", now), largest);
}

TEST_F(PhotoFileStoreTest, ReadsFilesUpToTheSizeLimitOnly)
{
    // Entries padded to exactly the limit and one byte past it.
    const auto entryOfSize = [](qsizetype size) {
        QByteArray image = png();
        QByteArray file = entryFile(now, image);
        // The length field of the image grows with it: adjust until it fits.
        while (file.size() != size) {
            // CBOR stores a byte string's length in a field of varying width. If padding widens
            // that field from 2 to 5 bytes, the file ends up 3 bytes too long, and the next round
            // cuts 3 bytes off the image.
            if (file.size() < size)
                image.append(QByteArray(size - file.size(), '\0'));
            else
                image.chop(file.size() - size);
            file = entryFile(now, image);
        }
        return file;
    };
    put("a", "limit", entryOfSize(GooglePhotoFileStore::largestFile));
    put("a", "over", entryOfSize(GooglePhotoFileStore::largestFile + 1));
    EXPECT_TRUE(store.read("a", "limit", now));
    EXPECT_FALSE(store.read("a", "over", now));
    // Reading the oversized file also deletes it, so it isn't met again at the next lookup.
    EXPECT_FALSE(QFileInfo::exists(store.photoFile("a", "over")));
}

TEST_F(PhotoFileStoreTest, ServesEntriesWhileFreshAndDeletesTheRest)
{
    // An entry is served from age 0 up to, but not including, 21600 seconds, which is six hours. A
    // date even one second ahead of the reader's clock is refused too. Refused entries are deleted
    // by the read itself.
    const struct {
        const char* key;
        double age;
        bool served;
    } cases[] = {
        {"young", 0, true},
        {"almost", 21599, true},
        {"stale", 21600, false},
        {"future", -1, false},
    };
    for (const auto& c : cases)
        put("a", c.key, entryFile(now - c.age, png()));
    for (const auto& c : cases) {
        EXPECT_EQ(store.read("a", c.key, now).has_value(), c.served) << c.key;
        EXPECT_EQ(QFileInfo::exists(store.photoFile("a", c.key)), c.served) << c.key;
    }
}

TEST_F(PhotoFileStoreTest, DeletesFilesItCannotUse)
{
    put("a", "garbage", "not a cache entry");
    // The map and its date are in order here; the entry fails only because its bytes don't decode
    // as an image.
    put("a", "not-an-image", entryFile(now, "plain bytes"));
    QCborMap noDate;
    noDate.insert(QStringLiteral("image"), QCborValue(png()));
    put("a", "no-date", noDate.toCborValue().toCbor());

    // A photo file replaced by a link: the link goes, its target stays.
    const QString target = folder.path() + "/elsewhere.photo";
    // The copy has to be taken before the loop below, because reading "garbage" deletes it.
    QFile::copy(store.photoFile("a", "garbage"), target);
    QDir().mkpath(store.accountFolder("a"));
    ASSERT_TRUE(QFile::link(target, store.photoFile("a", "link")));

    for (const char* key : {"garbage", "not-an-image", "no-date", "link"}) {
        EXPECT_FALSE(store.read("a", key, now)) << key;
        // exists() follows links and is false for one whose target is gone, so a link left behind
        // has to be asked for separately.
        EXPECT_FALSE(QFileInfo(store.photoFile("a", key)).exists() || QFileInfo(store.photoFile("a", key)).isSymLink()) << key;
    }
    EXPECT_TRUE(QFileInfo::exists(target));
}

TEST_F(PhotoFileStoreTest, InactiveSessionWritesNothing)
{
    session.deactivate();
    write("a", "id:1", now);
    // Even the root folder is absent, so the session is checked before anything is created.
    EXPECT_FALSE(QFileInfo::exists(root()));
}

TEST_F(PhotoFileStoreTest, RefusesALinkedRootOrAccountFolder)
{
    const QString elsewhere = folder.path() + "/elsewhere";
    QDir().mkpath(elsewhere);
    // Creates the parents only, leaving the root's own name free for the link.
    QDir().mkpath(QFileInfo(root()).path());
    ASSERT_TRUE(QFile::link(elsewhere, root()));
    write("a", "id:1", now);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // Removes the link, not the folder it points to, so a real root can take its place for the
    // second half.
    QFile::remove(root());

    QDir().mkpath(root());
    ASSERT_TRUE(QFile::link(elsewhere, store.accountFolder("b")));
    write("b", "id:1", now);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_FALSE(store.read("b", "id:1", now));
}

// The limit of 128 files counts across accounts, not per account: with 43 photos each, no single
// account comes near it. The dates run from now - 1000 to now - 872, so none is stale, and the
// 129th write pushes out just the oldest, id:0.
TEST_F(PhotoFileStoreTest, PruneKeepsTheNewestFilesAcrossAccounts)
{
    // 129 fresh photos over three accounts, written oldest first.
    for (int i = 0; i < 129; ++i)
        write(QStringLiteral("account-%1").arg(i % 3), QStringLiteral("id:%1").arg(i), now - 1000 + i);
    EXPECT_FALSE(QFileInfo::exists(store.photoFile("account-0", "id:0")));
    for (int i = 1; i < 129; ++i)
        EXPECT_TRUE(QFileInfo::exists(store.photoFile(QStringLiteral("account-%1").arg(i % 3), QStringLiteral("id:%1").arg(i)))) << i;
}

TEST_F(PhotoFileStoreTest, PruneDeletesStaleAndFutureFilesAndLeavesOthersAlone)
{
    // Every write prunes by its own date, so these files are made by hand.
    const auto putDated = [&](const char* key, Instant date) {
        put("a", key, entryFile(date, png()));
        // Gives the file the same date as the entry inside it, cut to whole seconds. At `now`,
        // which ends in .25, the "fresh" file is then 21599.25 seconds old and still below the
        // limit of 21600.
        const timespec times[2] = {{time_t(date.unixSeconds()), 0}, {time_t(date.unixSeconds()), 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(store.photoFile("a", key)).constData(), times, 0);
    };
    putDated("fresh", now - 21599);
    putDated("stale", now - 21601);
    putDated("future", now + 60);
    const QString account = store.accountFolder("a");
    // A wrong ending, a hidden file and a file directly in the root: none of them is a photo file
    // of an account, so prune has to pass them by.
    const QStringList others{account + "/notes.txt", account + "/.hidden.photo", root() + "/loose.photo.bak"};
    for (const QString& path : others) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Old modification dates on files prune must not touch.
    for (const QString& path : others) {
        const utimbuf old{0, 0};
        ::utime(QFile::encodeName(path).constData(), &old);
    }
    // The link is named like a photo and its target already carries the old date, so a prune that
    // followed links would take it for stale. Unlike a read, prune leaves links in place.
    ASSERT_TRUE(QFile::link(account + "/notes.txt", account + "/linked.photo"));

    store.prune(now);
    EXPECT_TRUE(QFileInfo::exists(store.photoFile("a", "fresh")));
    EXPECT_FALSE(QFileInfo::exists(store.photoFile("a", "stale")));
    EXPECT_FALSE(QFileInfo::exists(store.photoFile("a", "future")));
    for (const QString& path : others)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(QFileInfo(account + "/linked.photo").isSymLink());
}

TEST_F(PhotoFileStoreTest, RemoveAccountDeletesOnlyThatAccount)
{
    write("a", "id:1", now);
    write("b", "id:1", now);
    store.removeAccount("a");
    // Removing an account that has no folder must do no harm.
    store.removeAccount("never-written");
    EXPECT_FALSE(QFileInfo::exists(store.accountFolder("a")));
    EXPECT_TRUE(store.read("b", "id:1", now));

    // A linked account folder is unlinked, not emptied.
    const QString elsewhere = folder.path() + "/elsewhere";
    QDir().mkpath(elsewhere);
    QFile(elsewhere + "/keep.photo").open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(elsewhere, store.accountFolder("c")));
    store.removeAccount("c");
    EXPECT_FALSE(QFileInfo(store.accountFolder("c")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/keep.photo"));
}

// Awaits each operation before starting the next, so a read sees what the write before it left on
// disk.
TEST(GoogleAttendeePhotoDiskCache, RunsItsOperationsInTurn)
{
    QTemporaryDir folder;
    GoogleAttendeePhotoDiskCache cache(folder.path() + "/photos");
    auto session = std::make_shared<GooglePhotoCacheSession>();
    const QByteArray image = png();

    QCoro::waitFor(cache.write(image, "a", "id:1", now, session));
    EXPECT_EQ(QCoro::waitFor(cache.read("a", "id:1", now + 1)), image);
    session->deactivate();
    // The write still completes after the session has ended, but it stores nothing, as the empty
    // read below shows.
    QCoro::waitFor(cache.write(image, "a", "id:2", now, session));
    EXPECT_FALSE(QCoro::waitFor(cache.read("a", "id:2", now)));
    // The entry dated `now` is exactly 21600 seconds old at this time and is deleted. The read
    // below asks as of now + 1, when the entry would still be fresh, so an empty answer means that
    // the file is gone.
    QCoro::waitFor(cache.prune(now + 21600));
    EXPECT_FALSE(QCoro::waitFor(cache.read("a", "id:1", now + 1)));
    QCoro::waitFor(cache.removeAccount("a"));
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/photos/" + googlePhotoDigest("a")));
}

TEST(GoogleAttendeePhotoDiskCache, DefaultRootIsInTheUserCacheFolder)
{
    const QByteArray previous = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/tmp/some-cache-home");
    // The application's name becomes a folder as it stands, space included.
    EXPECT_EQ(GoogleAttendeePhotoDiskCache::defaultRoot("Pellmoor Calendar"),
        QStringLiteral("/tmp/some-cache-home/Pellmoor Calendar/AttendeePhotos"));
    qputenv("XDG_CACHE_HOME", previous);
}

} // namespace
} // namespace tarnwick
