/*
 * Checks the guard's file storage in a real temporary folder: the modes it sets, how a second
 * guard on the same file sees a call that was begun but not finished, and how a symbolic link at
 * the path ends in the storage block. The clock is fixed, so the real time plays no part.
 */
#include "AssistantRuntimes/AssistantCallGuardFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnwick;

namespace {

// lstat describes a link itself and not its target, and the mask drops the file type bits, so the
// result compares directly with 0700 or 0600.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

} // namespace

TEST(AssistantCallGuardFile, PrivateFolderAndFile)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("data"));
    AssistantCallGuardFile file(folder + QLatin1Char('/') + AssistantCallGuardStorage::fileName);
    EXPECT_EQ(*file.read(), std::nullopt);

    const FixedClock clock(Instant{800000000});
    AssistantCallGuard guard(file, clock);
    ASSERT_TRUE(guard.trusted());
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(modeOf(file.path()), mode_t(0600));
    ASSERT_TRUE(guard.begin(AssistantCallPool::external, QUuid::createUuid()));

    AssistantCallGuard restarted(file, clock);
    ASSERT_TRUE(restarted.trusted());
    EXPECT_EQ(restarted.policy()->records.at(0).outcome, AssistantCallPolicy::Outcome::interrupted);
    EXPECT_TRUE(AssistantCallGuardFile::defaultPath().endsWith(QStringLiteral("/assistant-call-guard.json")));
}

TEST(AssistantCallGuardFile, SymbolicLinkIsNotFollowed)
{
    // The target does not exist, so writing through the link would create it.
    QTemporaryDir root;
    const QString target = root.filePath(QStringLiteral("elsewhere.json"));
    QFile::link(target, root.filePath(AssistantCallGuardStorage::fileName));
    AssistantCallGuardFile file(root.filePath(AssistantCallGuardStorage::fileName));
    const FixedClock clock(Instant{800000000});
    AssistantCallGuard guard(file, clock);
    EXPECT_FALSE(guard.trusted());
    EXPECT_EQ(guard.block(AssistantCallPool::external)->reason, AssistantCallBlock::Reason::storage);
    EXPECT_FALSE(QFile::exists(target));
}
