/*
 * Tests file access that keeps files at mode 0600 and the folders it makes at 0700, replaces a
 * file by renaming a finished temporary over it, and refuses symbolic links in place of the file
 * or folder. The tests work on real files in temporary directories: they arrange what is already
 * there, make the call, and then check the error kind, the bytes, the modes and the names left in
 * the folder. Inode numbers tell a replaced or linked file from a rewritten or copied one. The
 * test of concurrent writers runs itself again in child processes, which environment variables
 * tell their part.
 */
#include "Platform/PrivateFiles.h"

#include "ChildProcess.h"
#include "TestSupport/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using tarnwick::testing::contents;
using Kind = PrivateFiles::FileError::Kind;

namespace {

// lstat() describes a link itself and not its target. The mask keeps the permission, set-id and
// sticky bits and drops the file type, so results compare directly with values such as 0600.
mode_t modeOf(const QString& path)
{
    // Zeroed first, so if lstat() fails the test is marked as failed and the mode returned is 0,
    // not a stray value.
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Goes round PrivateFiles on purpose: the file gets the mode the umask leaves it and is written in
// place, as a foreign program would do it.
void writePlain(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Runs with a given umask and puts the old one back.
class Umask {
public:
    // The umask belongs to the whole process, so the old one has to come back even when an ASSERT
    // leaves the test early; the destructor sees to that.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

TEST(PrivateFiles, WritesPrivateFilesAndFoldersWhateverTheUmask)
{
    // Mask 0 takes no permission away and 0777 takes all of them: a folder requested as 0700 is
    // then created as 0000. The expected modes can therefore not come from the creating call
    // alone.
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0777)}) {
        // Made before the mask applies, since under 0777 the directory itself would be created
        // without permissions. Being declared first it is also removed last, after the old mask is
        // back.
        QTemporaryDir root;
        const Umask umask(mask);
        const QString path = root.filePath("a/b/prefs.json");
        ASSERT_TRUE(PrivateFiles::writeAtomically(path, "{}"));
        EXPECT_EQ(modeOf(root.filePath("a")), 0700u) << mask;
        EXPECT_EQ(modeOf(root.filePath("a/b")), 0700u) << mask;
        EXPECT_EQ(modeOf(path), 0600u) << mask;
        // Hidden and system entries are listed too, so a forgotten temporary or a lock file would
        // show up.
        EXPECT_EQ(QDir(root.filePath("a/b")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{"prefs.json"});

        // The first write had to create the folders and the file; this one replaces a file that
        // exists, and must leave the same mode.
        ASSERT_TRUE(PrivateFiles::writeAtomically(path, "second"));
        EXPECT_EQ(contents(path), "second");
        EXPECT_EQ(modeOf(path), 0600u);
    }
}

TEST(PrivateFiles, ExistingFoldersKeepTheirModeUnlessTheyAreOurOwn)
{
    QTemporaryDir root;
    const QString shared = root.filePath("config");
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0755);
    // As the parent of a written file, an existing folder keeps its 0755. Passed to
    // ensurePrivateFolder() below, the same folder is narrowed to 0700.
    ASSERT_TRUE(PrivateFiles::writeAtomically(shared + "/p.json", "{}"));
    EXPECT_EQ(modeOf(shared), 0755u);

    ASSERT_TRUE(PrivateFiles::ensurePrivateFolder(shared));
    EXPECT_EQ(modeOf(shared), 0700u);
}

TEST(PrivateFiles, SymbolicLinksAreRefusedNeverFollowed)
{
    QTemporaryDir root;
    const QString victim = root.filePath("victim");
    writePlain(victim, "precious");
    const QString link = root.filePath("prefs.json");
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(link).constData()), 0);

    const auto written = PrivateFiles::writeAtomically(link, "attack");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Kind::symbolicLink);
    const auto read = PrivateFiles::read(link, 1024);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, Kind::symbolicLink);
    // The refusal alone does not show that nothing was written first, so the target is compared as
    // well.
    EXPECT_EQ(contents(victim), "precious");

    // A link planted at the temporary name is removed, not written through.
    const QString real = root.filePath("real.json");
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(real + ".tmp").constData()), 0);
    ASSERT_TRUE(PrivateFiles::writeAtomically(real, "mine"));
    EXPECT_EQ(contents(real), "mine");
    EXPECT_EQ(contents(victim), "precious");

    const QString folderLink = root.filePath("folder-link");
    // The link leads to a folder that exists, so the refusal comes from the link and not from a
    // missing target.
    ASSERT_EQ(::symlink(QFile::encodeName(root.path()).constData(), QFile::encodeName(folderLink).constData()), 0);
    const auto folder = PrivateFiles::ensurePrivateFolder(folderLink);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, Kind::symbolicLink);
}

TEST(PrivateFiles, ANewFileIsMadePrivateAndNothingAlreadyThereIsWritten)
{
    QTemporaryDir root;
    // With umask 0 a file is created as wide as it is asked for, so a mode of 0600 shows that the
    // umask did not narrow it.
    const Umask permissive(0);
    const QString fresh = root.filePath("schema.json");
    ASSERT_TRUE(PrivateFiles::writeNew(fresh, "{}"));
    EXPECT_EQ(contents(fresh), "{}");
    EXPECT_EQ(modeOf(fresh), mode_t(0600));

    const QString victim = root.filePath("victim");
    writePlain(victim, "precious");
    const QString link = root.filePath("policy.json");
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(link).constData()), 0);
    // A name can be taken by a file writeNew() made itself, by a foreign file or by a link. All
    // three must be refused and keep their bytes.
    for (const QString& taken : {fresh, victim, link})
        EXPECT_FALSE(PrivateFiles::writeNew(taken, "attack")) << taken.toStdString();
    EXPECT_EQ(contents(fresh), "{}");
    EXPECT_EQ(contents(victim), "precious");
}

TEST(PrivateFiles, ReadsOnlyRegularFilesWithinTheLimit)
{
    QTemporaryDir root;
    // A missing file is not an error: read() succeeds with an empty optional. The result wraps the
    // optional, which is why contents below are reached with two stars.
    const auto missing = PrivateFiles::read(root.filePath("none"), 10);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);

    writePlain(root.filePath("big"), QByteArray(11, 'x'));
    // The limit is inclusive: 11 bytes are too many for a limit of 10 and are read whole with a
    // limit of 11.
    EXPECT_EQ(PrivateFiles::read(root.filePath("big"), 10).error().kind, Kind::tooLarge);
    EXPECT_EQ(**PrivateFiles::read(root.filePath("big"), 11), QByteArray(11, 'x'));

    const QString fifo = root.filePath("fifo");
    // Nothing ever writes to this FIFO, so a plain blocking open would hang the test. The calls
    // must return with an error instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(PrivateFiles::read(fifo, 10).error().kind, Kind::notRegularFile);
    EXPECT_EQ(PrivateFiles::writeAtomically(fifo, "x").error().kind, Kind::notRegularFile);
    EXPECT_EQ(PrivateFiles::read(root.path(), 10).error().kind, Kind::notRegularFile);

    // A file larger than its size said (the kernel's own say nothing) is
    // still read whole, and still refused past the limit.
    const auto status = PrivateFiles::read("/proc/self/status", 65536);
    ASSERT_TRUE(status && *status);
    EXPECT_TRUE((*status)->startsWith("Name:")) << (*status)->left(40).toStdString();
    // The kernel gives this file a size of 0, so a reader that relied on the size would return
    // nothing.
    EXPECT_GT((*status)->size(), 256);
    // With a reported size of 0, the limit can only be enforced on the bytes that were really
    // read.
    EXPECT_EQ(PrivateFiles::read("/proc/self/status", 16).error().kind, Kind::tooLarge);
}

TEST(PrivateFiles, AFileHoldsDataOnlyAsAnAtomicWriteWouldLeaveIt)
{
    QTemporaryDir root;
    const QString path = root.filePath("state.json");
    // Made once, outside the loop that clears only path, so the target of the link case is there
    // when its turn comes.
    ASSERT_TRUE(PrivateFiles::writeAtomically(root.filePath("other.json"), "[1,2]"));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool held;
    };
    // The bytes must match exactly: "[1,2] " begins with the right five bytes and "[1," is a
    // beginning of them, and both fail. Matching bytes are still not enough when the mode is 0644
    // or the name is a link.
    const std::vector<Case> cases{
        {"missing", [] {}, false},
        {"written", [&] { ASSERT_TRUE(PrivateFiles::writeAtomically(path, "[1,2]")); }, true},
        {"other bytes", [&] { ASSERT_TRUE(PrivateFiles::writeAtomically(path, "[1,3]")); }, false},
        {"longer", [&] { ASSERT_TRUE(PrivateFiles::writeAtomically(path, "[1,2] ")); }, false},
        {"shorter", [&] { ASSERT_TRUE(PrivateFiles::writeAtomically(path, "[1,")); }, false},
        {"readable by others", [&] {
             ASSERT_TRUE(PrivateFiles::writeAtomically(path, "[1,2]"));
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
         }, false},
        {"a link to the same bytes", [&] {
             ASSERT_EQ(::symlink(QFile::encodeName(root.filePath("other.json")).constData(), QFile::encodeName(path).constData()), 0);
         }, false},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(path)); }, false},
    };
    for (const Case& c : cases) {
        // Between them the two calls clear what the case before left, be it a folder, a file or a
        // link. QFile::remove() takes away the link itself and not other.json behind it.
        QDir(path).removeRecursively();
        QFile::remove(path);
        c.arrange();
        EXPECT_EQ(PrivateFiles::holds(path, "[1,2]"), c.held) << c.name;
    }
}

TEST(PrivateFiles, AFileHoldingTheBytesAsAWriteLeavesThemBecomesASecondNameOtherwiseTheyAreWritten)
{
    // Two names with the same inode number are one file, which tells a hard link from a copy with
    // equal bytes.
    const auto inodeOf = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_ino;
    };
    struct Case {
        const char* name;
        std::function<void(const QString& source, const QString& elsewhere)> arrange;
        bool linked;
    };
    // Only a private regular file with the right bytes and no other name is linked. In the other
    // cases, among them a file that already has a second name, the kept file must be written
    // separately.
    const std::vector<Case> cases{
        {"written as the write leaves it", [](const QString& source, const QString&) {
             ASSERT_TRUE(PrivateFiles::writeAtomically(source, "brief"));
         }, true},
        {"other bytes", [](const QString& source, const QString&) {
             ASSERT_TRUE(PrivateFiles::writeAtomically(source, "other"));
         }, false},
        {"readable by others", [](const QString& source, const QString&) {
             ASSERT_TRUE(PrivateFiles::writeAtomically(source, "brief"));
             ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
         }, false},
        {"a second name elsewhere", [](const QString& source, const QString& elsewhere) {
             ASSERT_TRUE(PrivateFiles::writeAtomically(source, "brief"));
             ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(elsewhere).constData()), 0);
         }, false},
        {"a link to such a file", [](const QString& source, const QString& elsewhere) {
             ASSERT_TRUE(PrivateFiles::writeAtomically(elsewhere, "brief"));
             ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(source).constData()), 0);
         }, false},
        {"missing", [](const QString&, const QString&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString source = root.filePath("day/brief.md");
        const QString kept = root.filePath("day/brief.prev.md");
        ASSERT_TRUE(QDir().mkpath(root.filePath("day")));
        // The kept name is already taken in every case, so linking and writing both have to
        // replace a file.
        ASSERT_TRUE(PrivateFiles::writeAtomically(kept, "older"));
        c.arrange(source, root.filePath("elsewhere.md"));
        // Taken after the arranging, to show later that the source still reads the same. It stays
        // empty when there is no source.
        const QByteArray before = QFileInfo::exists(source) ? contents(source) : QByteArray();

        ASSERT_TRUE(PrivateFiles::linkOrWriteAtomically(kept, "brief", source));
        EXPECT_EQ(contents(kept), "brief");
        EXPECT_EQ(modeOf(kept), 0600u);
        EXPECT_FALSE(QFileInfo(kept).isSymLink());
        // The existence check comes first because inodeOf() fails the test for a missing file. For
        // a symbolic link it returns the link's own inode, which differs from that of the kept
        // file.
        EXPECT_EQ(QFileInfo::exists(source) && inodeOf(kept) == inodeOf(source), c.linked);
        if (QFileInfo::exists(source)) {
            EXPECT_EQ(contents(source), before);
        }
        // Only the source, if there is one, and the kept file may be here; a third name would be a
        // leftover temporary. elsewhere.md lies outside this folder and is not counted.
        EXPECT_EQ(QDir(root.filePath("day")).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
            QFileInfo::exists(source) ? 2 : 1);

        // The source replaced afterwards leaves the kept file as it was.
        if (!QFileInfo(source).isSymLink()) {
            // A link is left out since the write would refuse it. In the linked case the kept
            // bytes survive because the write puts a new file under the source's name and leaves
            // the shared inode alone.
            ASSERT_TRUE(PrivateFiles::writeAtomically(source, "newer"));
            EXPECT_EQ(contents(kept), "brief");
        }
    }

    // A link in place of the kept file is refused as the write refuses it.
    QTemporaryDir root;
    const QString source = root.filePath("brief.md");
    const QString victim = root.filePath("victim");
    ASSERT_TRUE(PrivateFiles::writeAtomically(source, "brief"));
    writePlain(victim, "precious");
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(root.filePath("brief.prev.md")).constData()), 0);
    const auto written = PrivateFiles::linkOrWriteAtomically(root.filePath("brief.prev.md"), "brief", source);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Kind::symbolicLink);
    EXPECT_EQ(contents(victim), "precious");
}

TEST(PrivateFiles, AStampNamesOneVersionOfAFile)
{
    QTemporaryDir root;
    const QString path = root.filePath("brief.md");
    EXPECT_EQ(PrivateFiles::stamp(path), std::nullopt);
    ASSERT_TRUE(PrivateFiles::writeAtomically(path, "brief"));
    const auto written = PrivateFiles::stamp(path);
    ASSERT_TRUE(written);
    (void)contents(path);
    // Reading must not change a stamp, so it cannot depend on the time of last access.
    EXPECT_EQ(PrivateFiles::stamp(path), written) << "read";

    // Kept by a second name while it is still that version, its stamp is the one to pass.
    ASSERT_TRUE(PrivateFiles::linkOrWriteAtomically(root.filePath("brief.prev.md"), "brief", path, written));
    // Only the inodes are compared, because a new hard link changes a file's link count and change
    // time although its bytes stay the same.
    EXPECT_EQ(PrivateFiles::stamp(root.filePath("brief.prev.md"))->inode, written->inode);

    // The same bytes are written again, yet the stamp must differ: it stands for this very file
    // and not for its content.
    ASSERT_TRUE(PrivateFiles::writeAtomically(path, "brief"));
    EXPECT_NE(PrivateFiles::stamp(path), written) << "replaced";
    const auto replaced = PrivateFiles::stamp(path);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    EXPECT_NE(PrivateFiles::stamp(path), replaced) << "mode";
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    // Taken after the mode is back at 0600, so that the append is the only change between this
    // stamp and the next.
    const auto narrowed = PrivateFiles::stamp(path);
    {
        // The file lives in a block of its own, so it is closed and its buffer written out before
        // the stamp is read again.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("!");
    }
    EXPECT_NE(PrivateFiles::stamp(path), narrowed) << "written in place";
}

TEST(PrivateFiles, ConcurrentWritersEachReplaceTheWholeFile)
{
    // A file is whole only at the full length and with one letter throughout. A mixture of two
    // writers fails on the letters, a cut file on its length.
    constexpr qsizetype size = 64 * 1024;
    const auto whole = [](const QByteArray& data) {
        return data.size() == size && (data == QByteArray(size, 'a') || data == QByteArray(size, 'b'));
    };
    // The same test body plays both parts: with this variable set it is a writer and returns
    // before the parent's part below.
    if (const QString path = qEnvironmentVariable("PELLMOOR_TEST_WRITER_PATH"); !path.isEmpty()) {
        // A child: rewrites the shared file with its own letter, again and again.
        const QByteArray mine(size, qEnvironmentVariable("PELLMOOR_TEST_WRITER_LETTER").at(0).toLatin1());
        int failures = 0;
        // Both writers wait here, so that their rounds overlap instead of running one after the
        // other.
        tarnwick::testing::waitForCommonStart();
        for (int i = 0; i < 60; ++i) {
            // Failed writes are counted and not asserted, so the remaining rounds still run and
            // the end shows how many failed.
            if (!PrivateFiles::writeAtomically(path, mine))
                ++failures;
            // The limit is twice the right size, so a file that came out somewhat too long is read
            // and then fails whole(), whose message gives its size.
            const auto read = PrivateFiles::read(path, 2 * size);
            ASSERT_TRUE(read && *read);
            ASSERT_TRUE(whole(**read)) << "a mixed or cut file of " << (*read)->size() << " bytes";
        }
        EXPECT_EQ(failures, 0);
        return;
    }

    QTemporaryDir root;
    const QString path = root.filePath("shared/state.json");
    const auto start = tarnwick::testing::commonStart();
    auto first = tarnwick::testing::startChildOfThisTest({{"PELLMOOR_TEST_WRITER_PATH", path}, {"PELLMOOR_TEST_WRITER_LETTER", "a"}, start});
    auto second = tarnwick::testing::startChildOfThisTest({{"PELLMOOR_TEST_WRITER_PATH", path}, {"PELLMOOR_TEST_WRITER_LETTER", "b"}, start});
    EXPECT_TRUE(tarnwick::testing::childPassed(*first));
    EXPECT_TRUE(tarnwick::testing::childPassed(*second));
    // Which writer comes last is not fixed, so either letter is accepted as long as the file is
    // whole.
    EXPECT_TRUE(whole(contents(path)));
    EXPECT_EQ(QDir(root.filePath("shared")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{"state.json"});
}

TEST(PrivateFiles, TheFolderLockSerialisesWritersAndLeftoversOfDeadOnesGo)
{
    QTemporaryDir root;
    const QString path = root.filePath("state.json");
    // What writers killed between creating and renaming left behind: this
    // build's hidden names, whichever file they were for, and the names
    // earlier builds gave this file's temporaries.
    writePlain(root.filePath(".0F3C2B1A-9D8E-4F7A-8B6C-5D4E3F2A1B0C.tmp"), "half");
    writePlain(path + ".tmp-Zx81qP", "half");
    writePlain(path + ".tmp", "older");
    writePlain(root.filePath("other.json.tmp-Zx81qP"), "not ours");
    writePlain(root.filePath(".0f3c2b1a-9d8e-4f7a-8b6c-5d4e3f2a1b0c.tmp"), "not a name we give");

    auto acquired = PrivateFiles::FolderLock::acquire(root.path());
    ASSERT_TRUE(acquired);
    ASSERT_TRUE(acquired->held());
    // Moved into an optional so that the lock can be released in the middle of the test with
    // reset(). The object left behind in acquired must no longer hold it, or the writer would
    // never finish.
    std::optional<PrivateFiles::FolderLock> lock(std::move(*acquired));
    // A second writer (a lock of its own, as another process would have) waits.
    std::optional<Result<void, PrivateFiles::FileError>> second;
    std::thread writer([&] { second = PrivateFiles::writeAtomically(path, "second"); });
    // Gives the thread time to reach the lock. Without this pause it might start only after the
    // first write, and the check of "first" would show little.
    QThread::msleep(100);
    // The held lock is handed in, because a write that took a lock of its own would wait for this
    // one, as the thread does.
    ASSERT_TRUE(PrivateFiles::writeAtomically(path, "first", *lock));
    EXPECT_EQ(contents(path), "first");
    // The release has to come before join(): the other way round, the thread would wait for the
    // lock and this one for the thread.
    lock.reset();
    writer.join();
    ASSERT_TRUE(second && *second);
    EXPECT_EQ(contents(path), "second");
    // Two leftovers stay: the hidden name in lower case, which does not match the upper-case
    // pattern, and the temporary of another file. The upper-case name and both temporaries of
    // state.json are gone.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList{".0f3c2b1a-9d8e-4f7a-8b6c-5d4e3f2a1b0c.tmp", "other.json.tmp-Zx81qP", "state.json"}));
}

TEST(PrivateFiles, AnExistingWiderFileBecomesPrivateThroughAHiddenTemporary)
{
    QTemporaryDir root;
    const QString path = root.filePath("providers.json");
    writePlain(path, "old");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    struct stat before {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);

    ASSERT_TRUE(PrivateFiles::writeAtomically(path, "new"));
    EXPECT_EQ(contents(path), "new");
    EXPECT_EQ(modeOf(path), 0600u);
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
    // The temporary exists beside the old file until the rename, so the two cannot share an inode
    // number.
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a rename, not rewritten in place";
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{"providers.json"});
}

// The system's own links on the way are followed. Only root owns such a
// link, so the case needs a process running as root: /proc/self and
// /proc/self/root are links of root's in folders only root may write, the
// second leading back to "/". As root, the table above still refuses its
// links: root made them, but in a folder under the world-writable /tmp.
TEST(PrivateFiles, ASystemLinkOnTheWayIsFollowedButNeverTheFolderItself)
{
    if (::geteuid() != 0)
        PELLMOOR_SKIP() << "only root owns the links the system makes";
    QTemporaryDir root;
    // For a root of /tmp/x this gives /proc/self/root/tmp/x/store, which is the same folder as
    // /tmp/x/store. The mode can therefore be checked through the ordinary path.
    const QString viaSystemLinks = QStringLiteral("/proc/self/root") + root.path() + QStringLiteral("/store");
    ASSERT_TRUE(PrivateFiles::secureDirectory(viaSystemLinks, true));
    EXPECT_EQ(modeOf(root.filePath("store")), 0700u);

    // The same link is now the last part of the path, the folder to be secured, and is refused
    // even though root owns it.
    const auto itself = PrivateFiles::secureDirectory(QStringLiteral("/proc/self/root"), true);
    ASSERT_FALSE(itself);
    EXPECT_EQ(itself.error().kind, Kind::symbolicLink);
}

TEST(PrivateFiles, AppendingAddsToAPrivateFileAndRefusesLinks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("logs/meeting-prep.jsonl");
    // The first append has to create both the folder and the file; the second finds them there and
    // must add to the bytes instead of replacing them.
    ASSERT_TRUE(PrivateFiles::append(path, "one\n"));
    ASSERT_TRUE(PrivateFiles::append(path, "two\n"));
    EXPECT_EQ(contents(path), "one\ntwo\n");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.filePath("logs")), 0700u);

    const QString victim = dir.filePath("victim");
    writePlain(victim, "kept");
    const QString linked = dir.filePath("logs/linked.jsonl");
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(linked).constData()), 0);
    const auto refused = PrivateFiles::append(linked, "evil\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::symbolicLink);
    EXPECT_EQ(contents(victim), "kept");

    ASSERT_TRUE(QDir(dir.path()).mkpath("logs/folder.jsonl"));
    EXPECT_FALSE(PrivateFiles::append(dir.filePath("logs/folder.jsonl"), "x\n"));
}

TEST(PrivateFiles, ASecureFolderIsRefusedWhenItOrAnyExistingAncestorIsALink)
{
    struct Case {
        const char* name;
        const char* link;   // made a link to a real folder
        const char* folder; // secured
        // The path the error must name, which is the link and not the folder that was asked for:
        // securing a/b/c/store below the link a reports a.
        const char* refused;
    };
    const Case cases[] = {
        {"the folder itself", "a/store", "a/store", "a/store"},
        {"a parent", "a/b", "a/b/store", "a/b"},
        {"a grandparent above missing folders", "a", "a/b/c/store", "a"},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        ASSERT_TRUE(QDir().mkpath(root.filePath("real")));
        // Makes only what lies above the link: for "a/store" that is a, and for "a" it is the
        // root, which exists already.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(root.filePath(c.link)).path()));
        ASSERT_EQ(::symlink(QFile::encodeName(root.filePath("real")).constData(), QFile::encodeName(root.filePath(c.link)).constData()), 0);

        const auto secured = PrivateFiles::secureDirectory(root.filePath(c.folder), true);
        ASSERT_FALSE(secured) << c.name;
        EXPECT_EQ(secured.error().kind, Kind::symbolicLink) << c.name;
        EXPECT_EQ(secured.error().path, QDir::cleanPath(root.filePath(c.refused))) << c.name;
        // The folder behind the link must still be empty, so the refusal has to come before any
        // missing folder is made.
        EXPECT_TRUE(QDir(root.filePath("real")).isEmpty()) << c.name;
    }
}

// A store that keeps its checked folder open writes and reads in that folder
// only, whatever its old path names by then.
TEST(PrivateFiles, AnOpenFolderIsWrittenAndReadWhereverItsPathLeadsLater)
{
    QTemporaryDir root;
    auto opened = PrivateFiles::openSecureDirectory(root.filePath("store"), true);
    ASSERT_TRUE(opened);
    const QString moved = root.filePath("moved"), elsewhere = root.filePath("elsewhere");
    // The folder moves away and its old name becomes a link to another one. Whatever still went by
    // the path would end up in elsewhere, while the open descriptor stays with the moved folder.
    ASSERT_TRUE(QDir().rename(root.filePath("store"), moved));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, root.filePath("store")));
    writePlain(moved + "/.0F3C2B1A-9D8E-4F7A-8B6C-5D4E3F2A1B0C.tmp", "half");

    // Both the descriptor and the outdated path are passed. The file appearing in moved shows that
    // the descriptor decides where the work is done.
    const auto lock = PrivateFiles::FolderLock::acquireAt(opened->get(), root.filePath("store"));
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->held());
    ASSERT_TRUE(PrivateFiles::writeAtomicallyAt(*lock, "state.json", "kept"));
    EXPECT_EQ(contents(moved + "/state.json"), "kept");
    EXPECT_EQ(modeOf(moved + "/state.json"), 0600u);
    // The half-written temporary planted before is gone too, so leftovers are also cleared through
    // the open folder.
    EXPECT_EQ(QDir(moved).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"state.json"});
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_EQ(**PrivateFiles::readAt(opened->get(), "state.json", moved + "/state.json", 100), "kept");
    EXPECT_EQ(*PrivateFiles::readAt(opened->get(), "absent.json", moved + "/absent.json", 100), std::nullopt);

    // A link in place of the file is neither written through nor read.
    writePlain(elsewhere + "/notes.txt", "mine");
    ASSERT_TRUE(QFile::link(elsewhere + "/notes.txt", moved + "/linked.json"));
    const auto written = PrivateFiles::writeAtomicallyAt(*lock, "linked.json", "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Kind::symbolicLink);
    const auto read = PrivateFiles::readAt(opened->get(), "linked.json", moved + "/linked.json", 100);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, Kind::symbolicLink);
    EXPECT_EQ(contents(elsewhere + "/notes.txt"), "mine");
}

TEST(PrivateFiles, ASecureFolderIsMadePrivateAndKeepsItsAncestorsModes)
{
    QTemporaryDir root;
    const QString shared = root.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0755);
    {
        // Two levels are missing and the mask takes all permissions away. Without being root, b
        // can only be made inside a once a has been given its mode explicitly.
        const Umask umask(0777);
        // The false leaves the modes of existing folders alone; folders made by the call get 0700
        // all the same.
        ASSERT_TRUE(PrivateFiles::secureDirectory(shared + "/a/b", false));
    }
    EXPECT_EQ(modeOf(shared), 0755u);
    EXPECT_EQ(modeOf(shared + "/a"), 0700u);
    EXPECT_EQ(modeOf(shared + "/a/b"), 0700u);

    // An existing folder is narrowed again only when asked.
    ::chmod(QFile::encodeName(shared + "/a/b").constData(), 0755);
    ASSERT_TRUE(PrivateFiles::secureDirectory(shared + "/a/b", false));
    EXPECT_EQ(modeOf(shared + "/a/b"), 0755u);
    ASSERT_TRUE(PrivateFiles::secureDirectory(shared + "/a/b", true));
    EXPECT_EQ(modeOf(shared + "/a/b"), 0700u);

    writePlain(root.filePath("file"), "x");
    // A regular file stands where a parent folder is needed. That is reported as notFolder, which
    // keeps it apart from the refusal of a link.
    const auto onFile = PrivateFiles::secureDirectory(root.filePath("file/store"), true);
    ASSERT_FALSE(onFile);
    EXPECT_EQ(onFile.error().kind, Kind::notFolder);
}
