/*
 * Tests a folder cache that seals each payload with AES-256-GCM into a file named after its
 * 64-digit hex key, using a secret from a key store. A value of permitted size that can't be
 * written, because the store is locked or the folder is refused, stays in a session table, and
 * persistSessionValues moves it to a file later. The tests reach around the cache with plain file
 * calls to damage, link, age or move files, then check both its answers and the disk. Refusals
 * come back as cacheUnavailable, whereas a missing or expired brief is a success that holds
 * nothing.
 */
#include "Briefs/SealedPrepFolder.h"
#include "Briefs/MemoryPrepCache.h"
#include "Briefs/MemoryPrepKeyStore.h"
#include "Platform/PrivateFiles.h"
#include "TestSupport/Coroutines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

const QString keyA = QString(64, u'a');
const QString keyB = QString(64, u'b');
// 32 bytes, the key length of AES-256, so that OpenSSL can use the same bytes directly.
const QByteArray prepKeyBytes(32, '\x5a');
// A fixed time passed to brief(), so expiry doesn't depend on when the tests run. The age of files
// on disk is set from the real clock instead.
const Instant prepNow = Instant::fromUnixSeconds(1'800'000'000);
// Placed in each brief so that a test can search the sealed file for readable text.
const QString briefSentence = QStringLiteral("Budget approval needs the signed deck by Friday.");

// Everything except the key and expiry is constant, so two calls with the same arguments give
// equal briefs to compare.
ValidatedBrief prepBrief(const QString& key, Instant expiresAt)
{
    ValidatedBrief brief;
    brief.limitations = {briefSentence};
    brief.coverage = QStringLiteral("event_only");
    brief.generatedAt = prepNow - 60;
    brief.model = QStringLiteral("Runtime default");
    brief.cacheKey = key;
    brief.expiresAt = expiresAt;
    return brief;
}

bool isUnavailable(const PrepCacheError& error) { return error.kind == PrepCacheError::Kind::cacheUnavailable; }

// Keeps only the permission bits and looks at a link itself. A missing path leaves the zeroed
// struct as it is and gives 0, which matches none of the modes expected here.
unsigned modeOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

// A file that can't be opened reads as empty, so comparing the answer with some bytes also shows
// that the file exists.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes by plain path, past the cache, to plant contents the cache did not seal. A failed open
// ends only this helper, not the test.
void putFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// A cache over a fresh folder "MeetingPrep" inside a temporary home.
struct PrepCacheRoom {
    // Declared first and so destroyed last: the cache goes away before its temporary home is
    // deleted.
    QTemporaryDir home;
    // Held here as well, so a test can open a second cache on the same folder with the same
    // secret.
    std::shared_ptr<MemoryPrepKeyStore> keys = std::make_shared<MemoryPrepKeyStore>(prepKeyBytes);
    // Constructing the cache makes no folder; the first successful write does.
    std::unique_ptr<SealedPrepFolder> cache = std::make_unique<SealedPrepFolder>(home.path() + "/MeetingPrep", keys);
    QString fileOf(const QString& key) const { return cache->directory() + "/" + key + ".sealed"; }
};

} // namespace

TEST(SealedPrepFolder, MalformedKeysAreRefusedBeforeAnythingIsTouched)
{
    PrepCacheRoom room;
    // Lengths 63 and 65 lie on both sides of 64, and "g" is the first letter past the hex digits.
    // The fourth key has the right length, 61 + 3, but contains a path that would leave the
    // folder. The last one is valid and serves as the control.
    const QString keys[] = {QString(63, u'a'), QString(65, u'a'), QString(63, u'a') + u'g', QString(61, u'a') + "../",
                            QString(64, u'A')};
    for (const auto& key : keys) {
        const bool valid = key == QString(64, u'A'); // upper-case digits are hex too
        // For the valid key, this read and the removal below run before its file exists and still
        // succeed, so absence is not an error.
        EXPECT_EQ(room.cache->brief(key, prepNow).hasValue(), valid) << key.toStdString();
        EXPECT_EQ(room.cache->remove(key).hasValue(), valid) << key.toStdString();
        const auto written = room.cache->write("{}", key);
        EXPECT_EQ(written.hasValue(), valid) << key.toStdString();
        if (!valid) {
            EXPECT_TRUE(isUnavailable(written.error()));
            EXPECT_FALSE(room.cache->sessionValues().contains(key));
        }
    }
    EXPECT_EQ(QDir(room.home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"MeetingPrep"});
    // The one file is that of the valid key, under its upper-case name as given.
    EXPECT_EQ(QDir(room.cache->directory()).entryList(QDir::Files), QStringList{QString(64, u'A') + ".sealed"});
}

TEST(SealedPrepFolder, SealsUpToTheLimitIntoPrivateFilesAndRefusesOneByteMore)
{
    PrepCacheRoom room;
    ASSERT_TRUE(room.cache->write(QByteArray(131072, 'x'), keyA));
    // 131072 payload bytes plus a 12-byte nonce and a 16-byte tag make 131100.
    EXPECT_EQ(QFileInfo(room.fileOf(keyA)).size(), 131100);
    EXPECT_EQ(modeOf(room.fileOf(keyA)), 0600u);
    EXPECT_EQ(modeOf(room.cache->directory()), 0700u);
    // A value that reached its file is not held in the session table as well.
    EXPECT_TRUE(room.cache->sessionValues().empty());
    // The first star unwraps the result and the second the optional inside it, which is empty when
    // there is no file.
    EXPECT_EQ(**room.cache->payload(keyA), QByteArray(131072, 'x'));

    const auto tooLong = room.cache->write(QByteArray(131073, 'x'), keyB);
    ASSERT_FALSE(tooLong);
    EXPECT_TRUE(isUnavailable(tooLong.error()));
    // An oversized value is dropped entirely, unlike one that fails because the key is locked.
    EXPECT_FALSE(room.cache->sessionValues().contains(keyB));
    EXPECT_FALSE(QFileInfo::exists(room.fileOf(keyB)));
}

// Opens the file with OpenSSL alone, which pins the layout independently of the cache's own
// reader: nonce, ciphertext, then tag. Changing the offsets would leave files already on disk
// unreadable.
TEST(SealedPrepFolder, TheFileOpensWithOpenSslAtItsOffsetsAndHoldsNoPlaintext)
{
    PrepCacheRoom room;
    const auto brief = prepBrief(keyA, prepNow + 3600);
    ASSERT_TRUE(room.cache->store(brief));
    const QByteArray file = contentsOf(room.fileOf(keyA));
    EXPECT_FALSE(file.contains(briefSentence.toUtf8()));

    // The 28 bytes taken off are the 12 of the nonce and the 16 of the tag, so the ciphertext is
    // what lies between them.
    const QByteArray nonce = file.first(12), ciphertext = file.sliced(12, file.size() - 28);
    QByteArray tag = file.last(16);
    // The text of the cache key is authenticated but not stored in the file, which ties the sealed
    // bytes to the key they were written for.
    const QByteArray aad = keyA.toUtf8();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    auto bytes = [](const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); };
    ASSERT_EQ(EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(prepKeyBytes), bytes(nonce)), 1);
    int length = 0;
    // With a null output the bytes count as additional authenticated data, and they have to go in
    // before any ciphertext.
    ASSERT_EQ(EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(aad), int(aad.size())), 1);
    QByteArray plaintext(ciphertext.size(), '\0');
    ASSERT_EQ(EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &length, bytes(ciphertext),
                                int(ciphertext.size())), 1);
    // The tag has to be set before the final call, which compares it and fails if the secret,
    // nonce, cache key or ciphertext differs.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()), 1);
    int finalLength = 0;
    ASSERT_EQ(EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plaintext.data()) + length, &finalLength), 1);
    EXPECT_EQ(*json::decode<ValidatedBrief>(plaintext.toStdString()), brief);

    // A second write of the same bytes draws a fresh nonce.
    ASSERT_TRUE(room.cache->store(brief));
    // Using one nonce twice under the same GCM key would undo both its secrecy and its
    // authentication, so the nonce must change even when the brief doesn't.
    EXPECT_NE(contentsOf(room.fileOf(keyA)).first(12), nonce);
}

TEST(SealedPrepFolder, DamagedForeignOrOversizedFilesAreUnavailableAndStay)
{
    struct Case {
        const char* name;
        // Receives the sealed bytes of key A and returns what is planted in the file of key B.
        std::function<QByteArray(const QByteArray& sealedA)> contentsForB;
    };
    // 27 bytes is one short of the nonce and tag together. The copy is intact but was sealed with
    // key A as its authenticated text. The flipped bit is at offset 20, inside the ciphertext, and
    // 262145 bytes is one more than 256 KiB.
    const Case cases[] = {
        {"27 bytes", [](const QByteArray&) { return QByteArray(27, '\1'); }},
        {"copied from another key", [](const QByteArray& a) { return a; }},
        {"one flipped byte", [](const QByteArray& a) { auto b = a; b[20] = char(b[20] ^ 1); return b; }},
        {"grown past 256 KiB", [](const QByteArray& a) { return a + QByteArray(262145 - a.size(), '\0'); }},
    };
    for (const auto& c : cases) {
        PrepCacheRoom room;
        ASSERT_TRUE(room.cache->store(prepBrief(keyA, prepNow + 3600)));
        ASSERT_TRUE(room.cache->store(prepBrief(keyB, prepNow + 3600)));
        const QByteArray planted = c.contentsForB(contentsOf(room.fileOf(keyA)));
        putFile(room.fileOf(keyB), planted);
        // The payload, so that only the seal (not the brief's own key) can refuse it.
        const auto read = room.cache->payload(keyB);
        ASSERT_FALSE(read) << c.name;
        EXPECT_TRUE(isUnavailable(read.error())) << c.name;
        // A file that doesn't open is left as it was, in contrast to one that opens but no longer
        // decodes, which is removed.
        EXPECT_EQ(contentsOf(room.fileOf(keyB)), planted) << c.name;
    }
}

// Expiry includes its own instant: a brief that expires at prepNow is returned one second earlier
// and is gone at prepNow. The read that finds it expired also deletes the file.
TEST(SealedPrepFolder, ExpiryAtNowDeletesTheFileWhileTheMemoryCacheKeepsItsEntry)
{
    PrepCacheRoom room;
    ASSERT_TRUE(room.cache->store(prepBrief(keyA, prepNow)));
    EXPECT_EQ(*room.cache->brief(keyA, prepNow - 1), prepBrief(keyA, prepNow));
    EXPECT_EQ(*room.cache->brief(keyA, prepNow), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(room.fileOf(keyA)));

    // The memory cache gives the same answer at the same instant, but its entry stays in values.
    MemoryPrepCache memory;
    ASSERT_TRUE(tarnwick::testing::runTask(memory.store(prepBrief(keyA, prepNow))));
    EXPECT_EQ(*tarnwick::testing::runTask(memory.brief(keyA, prepNow)), std::nullopt);
    EXPECT_TRUE(memory.values.contains(keyA));
}

TEST(SealedPrepFolder, ABriefThatOpensButNoLongerDecodesIsRemovedAndReadsAsAbsent)
{
    PrepCacheRoom room;
    // write() takes the bytes as they are, without the encoding that store() does for a brief.
    // This text is sealed with the right key, so it opens and only the decoding can fail.
    ASSERT_TRUE(room.cache->write(R"({"written":"by another version"})", keyA));
    ASSERT_TRUE(QFileInfo::exists(room.fileOf(keyA)));
    const auto read = room.cache->brief(keyA, prepNow);
    // The read succeeds and holds nothing, so a caller sees the same answer as for a brief that
    // was never stored.
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(room.fileOf(keyA)));
}

TEST(SealedPrepFolder, LinksAtTheFolderOrInPlaceOfAFileAreRefused)
{
    { // The folder itself a link: writes, removals and reads of an existing file.
        PrepCacheRoom room;
        ASSERT_TRUE(room.cache->write("{}", keyA));
        const QString real = room.home.path() + "/Elsewhere";
        // The folder moves away with the file of key A inside and a link takes its name, so all
        // three calls below would work if the link were followed.
        ASSERT_TRUE(QDir().rename(room.cache->directory(), real));
        ASSERT_TRUE(QFile::link(real, room.cache->directory()));
        EXPECT_TRUE(isUnavailable(room.cache->write("{}", keyB).error()));
        EXPECT_TRUE(isUnavailable(room.cache->remove(keyA).error()));
        EXPECT_TRUE(isUnavailable(room.cache->payload(keyA).error()));
        EXPECT_TRUE(room.cache->sessionValues().contains(keyB)); // kept for the session
        EXPECT_FALSE(QFileInfo::exists(real + "/" + keyB + ".sealed"));
        // The removal was refused and not carried out through the link.
        EXPECT_TRUE(QFileInfo::exists(real + "/" + keyA + ".sealed"));
    }
    { // A ".sealed" file replaced by a link to another file of the user's.
        PrepCacheRoom room;
        ASSERT_TRUE(room.cache->write("{}", keyA));
        const QString other = room.home.path() + "/notes.txt";
        putFile(other, "private notes");
        ASSERT_TRUE(QFile::remove(room.fileOf(keyA)));
        ASSERT_TRUE(QFile::link(other, room.fileOf(keyA)));
        EXPECT_TRUE(isUnavailable(room.cache->payload(keyA).error()));
        // The write is refused too, and the comparison below shows that nothing was written
        // through the link to its target.
        EXPECT_TRUE(isUnavailable(room.cache->write("{}", keyA).error()));
        EXPECT_EQ(contentsOf(other), "private notes");
    }
    { // A link named "x.sealed" stops removeAll there.
        PrepCacheRoom room;
        ASSERT_TRUE(room.cache->write("{}", keyA));
        const QString other = room.home.path() + "/keep.txt";
        putFile(other, "mine");
        // The ending brings this link among the names removeAll looks at, although the rest of the
        // name is no valid key.
        ASSERT_TRUE(QFile::link(other, room.cache->directory() + "/x.sealed"));
        EXPECT_TRUE(isUnavailable(room.cache->removeAll().error()));
        EXPECT_EQ(contentsOf(other), "mine");
        EXPECT_TRUE(QFileInfo(room.cache->directory() + "/x.sealed").isSymLink());
    }
}

// The folder stays open between uses; a use after the path came to name
// another folder works in that one, never in the folder moved away, and a
// folder widened meanwhile is narrowed again.
TEST(SealedPrepFolder, AFolderReplacedOrWidenedAfterUseIsCheckedAgain)
{
    PrepCacheRoom room;
    ASSERT_TRUE(room.cache->write("old", keyA));
    const QString moved = room.home.path() + "/Moved";
    ASSERT_TRUE(QDir().rename(room.cache->directory(), moved));
    // A separate cache makes the new folder at the old path, so room.cache gets no notice of the
    // swap and has to find out on its next use.
    ASSERT_TRUE(SealedPrepFolder(room.cache->directory(), room.keys).write("new", keyA));
    // The moved folder still holds "old" under the same key, so "new" shows which of the two
    // folders was read.
    EXPECT_EQ(**room.cache->payload(keyA), "new");
    ASSERT_TRUE(room.cache->write("newer", keyB));
    EXPECT_TRUE(QFileInfo::exists(room.fileOf(keyB)));
    EXPECT_FALSE(QFileInfo::exists(moved + "/" + keyB + ".sealed"));

    ASSERT_EQ(::chmod(QFile::encodeName(room.cache->directory()).constData(), 0755), 0);
    // A read is enough to bring the mode from 0755 back to 0700; it doesn't take a write.
    EXPECT_EQ(**room.cache->payload(keyB), "newer");
    EXPECT_EQ(modeOf(room.cache->directory()), 0700u);
}

// A key with no file reads as nothing, through a folder used before or
// after that folder has gone, and a read never makes the folder.
TEST(SealedPrepFolder, AMissingFileReadsAsNothingAndNoFolderIsMadeForIt)
{
    PrepCacheRoom room;
    // True only for a read that succeeds and holds nothing, so a refusal doesn't pass as an empty
    // answer.
    const auto empty = [&](const QString& key) {
        const auto read = room.cache->payload(key);
        return read && !*read;
    };
    EXPECT_TRUE(empty(keyA)) << "before any use";
    EXPECT_FALSE(QFileInfo::exists(room.cache->directory()));
    ASSERT_TRUE(room.cache->write("kept", keyA));
    EXPECT_TRUE(empty(keyB)) << "beside a file, in the folder walked before";
    ASSERT_TRUE(QDir(room.cache->directory()).removeRecursively());
    EXPECT_TRUE(empty(keyA)) << "once the folder has gone";
    EXPECT_FALSE(QFileInfo::exists(room.cache->directory()));
}

// A link placed in a folder everyone may write (as /tmp is) is never
// followed to a folder of its maker's choosing.
TEST(SealedPrepFolder, AParentReachedThroughALinkInASharedFolderIsRefused)
{
    QTemporaryDir home;
    const QString shared = home.path() + "/shared";
    const QString real = home.path() + "/real";
    ASSERT_TRUE(QDir().mkpath(shared) && QDir().mkpath(real));
    // World-writable with the sticky bit, where anyone may add an entry but not remove those of
    // others.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_TRUE(QFile::link(real, shared + "/cache"));
    const auto keys = std::make_shared<MemoryPrepKeyStore>(prepKeyBytes);
    // Writing by the direct path shows that the target itself is usable and puts a file there for
    // key A, so the read below would find it if the link were followed.
    ASSERT_TRUE(SealedPrepFolder(real + "/MeetingPrep", keys).write("{}", keyA));
    SealedPrepFolder cache(shared + "/cache/MeetingPrep", keys);

    const auto read = cache.payload(keyA);
    ASSERT_FALSE(read);
    EXPECT_TRUE(isUnavailable(read.error()));
    const auto written = cache.write("{}", keyB);
    ASSERT_FALSE(written);
    EXPECT_TRUE(isUnavailable(written.error()));
    EXPECT_FALSE(QFileInfo::exists(real + "/MeetingPrep/" + keyB + ".sealed"));
    EXPECT_TRUE(cache.sessionValues().contains(keyB)); // kept for the session only
}

// A link on the way is followed when only the user or root could have made
// it (the user's data folder moved to another disk), never when another user
// could place it or made it, and never at the folder itself. The brief,
// history and context stores keep to the system's links alone.
TEST(SealedPrepFolder, FollowsALinkOnTheWayOnlyTheUserOrRootCouldHaveMade)
{
    enum class Layout { noLink, usersLinkedData, linkInStickyShared, linkOfAnotherOwner, folderItselfLink };
    const struct Case {
        const char* name;
        Layout layout;
        bool followed;
    } cases[] = {
        {"no link", Layout::noLink, true},
        {"the user's own linked data folder", Layout::usersLinkedData, true},
        {"a link in a sticky shared folder", Layout::linkInStickyShared, false},
        {"a link another user owns", Layout::linkOfAnotherOwner, false},
        {"the folder itself a link", Layout::folderItselfLink, false},
    };
    const auto keys = std::make_shared<MemoryPrepKeyStore>(prepKeyBytes);
    for (const Case& c : cases) {
        // Changing a link's owner takes root (as CI runs); elsewhere that row is left out.
        if (c.layout == Layout::linkOfAnotherOwner && ::geteuid() != 0)
            continue;
        QTemporaryDir home;
        const QString disk = home.path() + "/disk2/share";
        ASSERT_TRUE(QDir().mkpath(disk)) << c.name;
        // The path on which the layouts differ. The cache folder is always Pellmoor/MeetingPrep
        // below it, so a link at data is on the way and not at the folder itself.
        QString data = home.path() + "/data";
        switch (c.layout) {
        case Layout::noLink:
            ASSERT_TRUE(QDir().mkpath(data));
            break;
        case Layout::usersLinkedData:
            ASSERT_TRUE(QFile::link(disk, data));
            break;
        case Layout::linkInStickyShared: {
            const QString shared = home.path() + "/shared";
            ASSERT_TRUE(QDir().mkpath(shared));
            ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
            data = shared + "/data";
            ASSERT_TRUE(QFile::link(disk, data));
            break;
        }
        case Layout::linkOfAnotherOwner:
            ASSERT_TRUE(QFile::link(disk, data));
            // lchown changes the link and not its target. This row runs only as root, so 65534 is
            // neither the user's id nor root's.
            ASSERT_EQ(::lchown(QFile::encodeName(data).constData(), 65534, 65534), 0);
            break;
        case Layout::folderItselfLink:
            // Here the parents are plain folders and only the last part of the path is a link.
            ASSERT_TRUE(QDir().mkpath(data + "/Pellmoor"));
            ASSERT_TRUE(QDir().mkpath(disk + "/MeetingPrep"));
            ASSERT_TRUE(QFile::link(disk + "/MeetingPrep", data + "/Pellmoor/MeetingPrep"));
            break;
        }
        const QString folder = data + "/Pellmoor/MeetingPrep";
        SealedPrepFolder cache(folder, keys);
        const auto written = cache.write("{}", keyA);
        EXPECT_EQ(written.hasValue(), c.followed) << c.name;
        if (c.followed) {
            EXPECT_TRUE(QFileInfo::exists(folder + "/" + keyA + ".sealed")) << c.name;
            // Read through a new cache, so the value must come from the file and not from a
            // session table.
            EXPECT_EQ(**SealedPrepFolder(folder, keys).payload(keyA), "{}") << c.name;
        } else {
            EXPECT_TRUE(isUnavailable(written.error())) << c.name;
            // If the link were followed, the file would land here for a link at data, or in the
            // folder checked below for a link at MeetingPrep.
            EXPECT_FALSE(QFileInfo::exists(disk + "/Pellmoor/MeetingPrep/" + keyA + ".sealed")) << c.name;
            EXPECT_FALSE(QFileInfo::exists(disk + "/MeetingPrep/" + keyA + ".sealed")) << c.name;
        }
        // The other private stores follow no link of the user's.
        if (c.layout == Layout::usersLinkedData) {
            // Goes through the same linked data folder that the cache has just accepted, and is
            // refused for the link.
            const auto secured = PrivateFiles::secureDirectory(data + "/Pellmoor/History", true);
            ASSERT_FALSE(secured) << c.name;
            EXPECT_EQ(secured.error().kind, PrivateFiles::FileError::Kind::symbolicLink) << c.name;
        }
    }
}

TEST(SealedPrepFolder, AWritePurgesSealedFilesOlderThanAWeekAndKeepsOthers)
{
    PrepCacheRoom room;
    ASSERT_TRUE(room.cache->write("{}", keyA));
    // The three planted files separate the two conditions: old and sealed, recent and sealed, old
    // but not sealed. Only the first meets both.
    const QString old = room.fileOf(keyB), recent = room.fileOf(QString(64, u'c')), text = room.cache->directory() + "/old.txt";
    for (const auto& path : {old, recent, text})
        putFile(path, "x");
    // Sets the access and modification times back by the given seconds, counted from the real
    // clock.
    const auto age = [](const QString& path, long seconds) {
        timeval times[2];
        gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
    };
    // Eight days and six days lie on both sides of the limit of seven.
    age(old, 8 * 86400);
    age(text, 8 * 86400);
    age(recent, 6 * 86400);
    // The purge is part of a write, so a second write is needed once the files have been aged.
    ASSERT_TRUE(room.cache->write("{}", keyA));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_TRUE(QFileInfo::exists(text));
}

TEST(SealedPrepFolder, WhileLockedValuesLiveInTheSessionTableUntilPersisted)
{
    QTemporaryDir home;
    // The false makes the key store start out locked, although it already has its bytes.
    auto keys = std::make_shared<MemoryPrepKeyStore>(prepKeyBytes, false);
    SealedPrepFolder cache(home.path() + "/MeetingPrep", keys);

    const auto brief = prepBrief(keyA, prepNow + 3600);
    const auto stored = cache.store(brief);
    ASSERT_FALSE(stored);
    EXPECT_TRUE(isUnavailable(stored.error()));
    // The store reported a failure, yet the brief can be read, because it was kept in the session
    // table.
    EXPECT_EQ(*cache.brief(keyA, prepNow), brief);
    EXPECT_FALSE(QFileInfo::exists(cache.directory()));

    keys->unlock();
    // Once the key is available, this seals the kept values into files and empties the table, so
    // the read below comes from disk.
    ASSERT_TRUE(cache.persistSessionValues());
    EXPECT_TRUE(cache.sessionValues().empty());
    EXPECT_EQ(modeOf(cache.directory() + "/" + keyA + ".sealed"), 0600u);
    EXPECT_EQ(*cache.brief(keyA, prepNow), brief);

    keys->lock();
    // Writes 257 values under the keys 0 to 256, each as hex padded to 64 digits, so 256 is 61
    // zeros followed by "100". The table holds 256, so the first key gives way to the last. The
    // results are discarded because a write while locked reports a failure.
    for (int i = 0; i < 257; ++i)
        (void)cache.write("{}", QStringLiteral("%1").arg(i, 64, 16, QChar(u'0')));
    EXPECT_EQ(cache.sessionValues().size(), 256u);
    EXPECT_FALSE(cache.sessionValues().contains(QString(64, u'0')));
    EXPECT_TRUE(cache.sessionValues().contains(QStringLiteral("%1").arg(256, 64, 16, QChar(u'0'))));
}
