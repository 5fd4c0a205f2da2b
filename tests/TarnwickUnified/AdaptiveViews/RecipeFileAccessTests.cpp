/*
 * Exercises reading and writing recipe files on a real POSIX file system. Each test plants what it
 * needs in the fixture's own temporary folder, calls the two RecipeFileAccess functions, and then
 * looks at the bytes, the permission bits or the folder listing that result. The folder lives as
 * long as the fixture object, so no test sees the files of another.
 */
#include "AdaptiveViews/RecipeFileAccess.h"

#include "AdaptivePrep/RecipeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnwick;

namespace {

class RecipeFileAccessTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_folder.filePath(name); }

    bool write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        // Comparing the count turns a short write into a failure. The file is flushed and closed
        // when it goes out of scope.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // The permission bits of a file, links not followed.
    mode_t mode(const QString& name) const
    {
        struct stat info {};
        if (::lstat(QFile::encodeName(path(name)).constData(), &info) != 0)
            return mode_t(-1);
        // The mask also keeps the setuid, setgid and sticky bits, so an exact comparison with 0600
        // rules those out too.
        return info.st_mode & 07777;
    }

    QTemporaryDir m_folder;
};

} // namespace

TEST_F(RecipeFileAccessTest, ReadsAFileUpToTheLargestSizeAndNoMore)
{
    const QByteArray largest(RecipeFile::maximumBytes, 'a');
    ASSERT_TRUE(write("largest.json", largest));
    // One byte over, so together the two files pin the limit as inclusive.
    ASSERT_TRUE(write("over.json", largest + 'b'));
    ASSERT_TRUE(write("empty.json", QByteArray()));

    EXPECT_EQ(RecipeFileAccess::readRecipeFile(path("largest.json")), largest);
    EXPECT_EQ(RecipeFileAccess::readRecipeFile(path("over.json")), std::nullopt);
    // An empty file is a successful read of no bytes, distinct from the nullopt of a refusal.
    EXPECT_EQ(RecipeFileAccess::readRecipeFile(path("empty.json")), QByteArray());
}

TEST_F(RecipeFileAccessTest, ReadsOnlyARegularFile)
{
    ASSERT_TRUE(write("recipe.json", "{}"));
    // The link leads to a readable recipe, so a refusal can only come from its being a link.
    ASSERT_TRUE(QFile::link(path("recipe.json"), path("link.json")));
    // Opened without waiting for a writer: a blocking open would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.json")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(m_folder.path()).mkdir("folder.json"));

    EXPECT_EQ(RecipeFileAccess::readRecipeFile(path("recipe.json")), QByteArray("{}"));
    for (const QString& other : {path("link.json"), path("fifo.json"), path("folder.json"), path("missing.json"),
             QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_EQ(RecipeFileAccess::readRecipeFile(other), std::nullopt);
    }
}

TEST_F(RecipeFileAccessTest, WritesTheOwnersFileOnlyReplacingAnyOlderOne)
{
    // A replaced file's wider permissions must not carry over to the export.
    ASSERT_TRUE(write("shared.json", "an older and longer recipe file"));
    ASSERT_EQ(::chmod(QFile::encodeName(path("shared.json")).constData(), 0644), 0);
    // With the usual umask a new file would otherwise be readable by all.
    const struct UsualUmask {
        // The umask belongs to the whole process; the destructor restores it even when an ASSERT
        // returns early.
        mode_t before = ::umask(0022);
        ~UsualUmask() { ::umask(before); }
    } usualUmask;

    for (const QString& name : {QStringLiteral("new.json"), QStringLiteral("shared.json")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(RecipeFileAccess::writeRecipeFile(path(name), "{\"name\":\"Sync\"}"));
        EXPECT_EQ(mode(name), mode_t(0600));
        QFile written(path(name));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("{\"name\":\"Sync\"}"));
    }
    // No temporary file is left next to them.
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({"new.json", "shared.json"}));
}

TEST_F(RecipeFileAccessTest, WritingIntoAMissingFolderFailsWithoutAFile)
{
    EXPECT_FALSE(RecipeFileAccess::writeRecipeFile(path("missing/recipe.json"), "{}"));
    EXPECT_FALSE(QFile::exists(path("missing")));
}
