/*
 * Runs the morning history file's read, write and folder check on a real file system, so modes,
 * links and pipes behave as the kernel makes them. Each test builds its paths in a QTemporaryDir
 * of its own, and the one process-wide setting touched, the umask, is put back by HistoryUmask.
 * Outcomes go through failureOf, which lets a test compare the exact sentence an error gives.
 * Refusals for size and for the wrong kind of file share one sentence, while ordinary system
 * failures keep their own.
 */
#include "Morning/MorningHistoryFile.h"

#include "TestSupport/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <variant>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using tarnwick::testing::contents;

namespace {

const QString budgetSentence = QStringLiteral("The context exceeds the supported storage limits. Existing data is preserved.");

// Uses lstat, so a link at the path would report its own mode and not its target's. The mask drops
// the file type bits but keeps setuid, setgid and sticky: 0100600 becomes 0600, while 0104600
// would still differ from it.
mode_t historyModeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Goes through QFile directly, so it can create what the class refuses to write, such as a file
// one byte over the limit. A failed ASSERT leaves only this helper; the calling test goes on.
void writeHistoryPlain(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(data), data.size());
}

// Runs with a given umask and puts the old one back.
class HistoryUmask {
public:
    explicit HistoryUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~HistoryUmask() { ::umask(m_old); }
    HistoryUmask(const HistoryUmask&) = delete;
    HistoryUmask& operator=(const HistoryUmask&) = delete;

private:
    mode_t m_old;
};

// A success becomes a text that matches no expected sentence, so an unwanted success shows up as a
// readable mismatch and error() is not called on a result that has none.
template <class T>
QString failureOf(const Result<T, MorningHistoryFile::Error>& result)
{
    return result ? QStringLiteral("<succeeded>") : result.error().description();
}

} // namespace

TEST(MorningHistoryFile, WritesAPrivateFileWhateverTheUmaskAndReplacesAnOpenOne)
{
    QTemporaryDir root;
    const QString path = root.filePath("morning-history.json");
    writeHistoryPlain(path, "older, readable by all");
    ::chmod(QFile::encodeName(path).constData(), 0644);

    // A zero umask removes no permission bits, so the 0600 seen below has to come from the write
    // itself. The guard lasts until the end of the test.
    const HistoryUmask umask(0);
    ASSERT_TRUE(MorningHistoryFile::write(path, R"({"version":1})"));
    EXPECT_EQ(historyModeOf(path), 0600u);
    EXPECT_EQ(contents(path), R"({"version":1})");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{"morning-history.json"});

    const auto read = MorningHistoryFile::read(path);
    ASSERT_TRUE(read) << failureOf(read).toStdString();
    EXPECT_EQ(*read, R"({"version":1})");
}

TEST(MorningHistoryFile, ReadsAndWritesUpToTheLimitAndRefusesOneByteMore)
{
    QTemporaryDir root;
    const QString path = root.filePath("limit.json");
    QByteArray data(MorningHistoryFile::byteLimit, 'a');

    ASSERT_TRUE(MorningHistoryFile::write(path, data));
    const auto atLimit = MorningHistoryFile::read(path);
    ASSERT_TRUE(atLimit) << failureOf(atLimit).toStdString();
    EXPECT_EQ(atLimit->size(), MorningHistoryFile::byteLimit);

    data.append('a');
    const QString over = root.filePath("over.json");
    writeHistoryPlain(over, data);
    EXPECT_EQ(failureOf(MorningHistoryFile::read(over)), budgetSentence);

    // Nothing over the limit is written either, and the earlier file stays.
    const auto written = MorningHistoryFile::write(path, data);
    // The same buffer, now byteLimit + 1 bytes, is refused in both directions. The size check at
    // the end shows that the earlier file was neither cut short nor replaced.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().description(), budgetSentence);
    EXPECT_EQ(QFileInfo(path).size(), MorningHistoryFile::byteLimit);
}

TEST(MorningHistoryFile, RefusesLinksPipesDevicesAndFoldersWithTheSizeSentence)
{
    QTemporaryDir root;
    const QString file = root.filePath("real.json");
    writeHistoryPlain(file, "{}");
    const QString link = root.filePath("link.json");
    // The target is a readable regular file, so a refusal can only be due to the link.
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
    // A pipe without a writer would block a plain open for ever.
    const QString fifo = root.filePath("pipe.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = root.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));

    for (const QString& path : {link, fifo, QStringLiteral("/dev/null"), folder})
        EXPECT_EQ(failureOf(MorningHistoryFile::read(path)), budgetSentence) << path.toStdString();

    // A link in place of the export is not followed, and its target is kept.
    const auto throughLink = MorningHistoryFile::write(link, "replaced");
    ASSERT_FALSE(throughLink);
    EXPECT_EQ(contents(file), "{}");
}

TEST(MorningHistoryFile, TellsFoldersFromFilesWithoutFollowingALink)
{
    QTemporaryDir root;
    const QString folder = root.filePath("poc-runs");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = root.filePath("morning-history.json");
    writeHistoryPlain(file, "{}");
    const QString folderLink = root.filePath("runs-link");
    ASSERT_EQ(::symlink(QFile::encodeName(folder).constData(), QFile::encodeName(folderLink).constData()), 0);

    const auto isFolder = MorningHistoryFile::isDirectory(folder);
    ASSERT_TRUE(isFolder);
    EXPECT_TRUE(*isFolder);
    const auto isFile = MorningHistoryFile::isDirectory(file);
    ASSERT_TRUE(isFile);
    EXPECT_FALSE(*isFile);
    // Following the link would give true, since it leads to a real folder. An error is expected
    // instead, not false.
    EXPECT_EQ(failureOf(MorningHistoryFile::isDirectory(folderLink)), budgetSentence);
}

TEST(MorningHistoryFile, AMissingFileAndABlockedWriteKeepTheirOwnSentences)
{
    QTemporaryDir root;
    const QString missing = root.filePath("gone.json");
    // Built from strerror because the wording depends on the platform and locale; commonly it ends
    // in "No such file or directory."
    const QString sentence = missing + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOENT)) + QStringLiteral(".");

    EXPECT_EQ(failureOf(MorningHistoryFile::read(missing)), sentence);
    EXPECT_EQ(failureOf(MorningHistoryFile::isDirectory(missing)), sentence);
    // A write where a file stands in for the folder fails with the private
    // files' own sentence, not with the size refusal.
    const QString file = root.filePath("plain");
    writeHistoryPlain(file, "{}");
    const auto written = MorningHistoryFile::write(file + "/morning-history.json", "{}");
    ASSERT_FALSE(written);
    const auto* cause = std::get_if<PrivateFiles::FileError>(&written.error().error);
    // get_if gives null when the error holds another alternative, so this has to stop the test
    // before cause is used.
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->kind, PrivateFiles::FileError::Kind::notFolder);
    EXPECT_EQ(written.error().description(), cause->description());
}
