/*
 * Checks the life of a private run folder on the real file system: create() makes a new folder
 * open to its owner alone and returns its path, and the caller later passes that path to remove(),
 * which deletes the folder and its contents.
 */
#include "AssistantRuntimes/PrivateAgentDirectory.h"

#include "TestSupport/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>


using namespace tarnwick;

namespace {

// Returns the permission bits, including setuid, setgid and sticky, so comparing with 0700 rules
// those out as well. lstat reports on a link itself, not its target, and -1 for a failed call
// equals no real mode.
int privateRunFolderMode(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

TEST(PrivateAgentDirectory, IsRemovedWholeWithoutFollowingTheLinksInIt)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QFile kept(outside.filePath("kept.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("kept");
    kept.close();

    auto created = PrivateAgentDirectory::create();
    ASSERT_TRUE(created);
    const QDir folder(*created);
    EXPECT_EQ(privateRunFolderMode(*created), 0700);
    ASSERT_TRUE(folder.mkpath("nested/deeper"));
    QFile inner(folder.filePath("nested/deeper/file"));
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    inner.close();
    // One link leads to a folder and one to a file; a removal that followed either could delete
    // kept.txt.
    ASSERT_TRUE(QFile::link(outside.path(), folder.filePath("nested/to-outside")));
    ASSERT_TRUE(QFile::link(outside.filePath("kept.txt"), folder.filePath("to-file")));

    PrivateAgentDirectory::remove(*created);
    EXPECT_FALSE(QFileInfo::exists(*created));
    EXPECT_TRUE(QFile::exists(outside.filePath("kept.txt")));
    // Gone already: no failure.
    PrivateAgentDirectory::remove(*created);
}

TEST(PrivateAgentDirectory, IsANewFolderOfTheTemporaryFolderEachTime)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // TMPDIR has to be set before create() runs, as the parent folder is compared with it below.
    tarnwick::testing::ScopedEnvironment environment;
    environment.set("TMPDIR", QFile::encodeName(temporary.path()));

    auto first = PrivateAgentDirectory::create();
    auto second = PrivateAgentDirectory::create();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    for (const QString& folder : {*first, *second}) {
        EXPECT_EQ(QFileInfo(folder).path(), temporary.path());
        EXPECT_TRUE(QFileInfo(folder).fileName().startsWith("pellmoor-prep-"));
        // The prefix is 14 characters long, so mid(14) is the part that differs between folders.
        // Equality with its upper-case form rejects lower-case letters but lets digits and hyphens
        // through.
        EXPECT_EQ(QFileInfo(folder).fileName().mid(14), QFileInfo(folder).fileName().mid(14).toUpper());
        EXPECT_EQ(QFileInfo(folder).fileName().size(), 14 + 36);
        EXPECT_EQ(privateRunFolderMode(folder), 0700);
        PrivateAgentDirectory::remove(folder);
    }
}
