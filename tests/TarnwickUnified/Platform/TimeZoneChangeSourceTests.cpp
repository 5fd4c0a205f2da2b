/*
 * Counts the callbacks an observer gets while a zone file in a temporary folder is relinked,
 * replaced and rewritten. The steps share one counter, so each expects the value the step before
 * it left, and their order matters. A second test points the source at a folder that does not
 * exist and checks the log instead.
 */
#include "Platform/TimeZoneChangeSource.h"

#include "EventLoopWait.h"
#include "LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace tarnwick;
using tarnwick::testing::runEventsFor;
using tarnwick::testing::runEventsUntil;

namespace {

// Truncating keeps the same file and changes only its content, unlike a rename, which puts another
// file at the path.
void write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Replaces `link` by a link to `target` in one rename, as timedatectl does.
void relink(const QString& link, const QString& target)
{
    // A link cannot be created over an existing name, so the new one is made beside it and renamed
    // over it; the zone path is never missing in between.
    const QString fresh = link + ".new";
    ASSERT_TRUE(QFile::link(target, fresh));
    ASSERT_EQ(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()), 0);
}

} // namespace

TEST(TimeZoneChangeSource, ReportsAReplacedOrRewrittenZoneFileOnly)
{
    QTemporaryDir root;
    QDir().mkpath(root.filePath("zoneinfo"));
    write(root.filePath("zoneinfo/Berlin"), "TZif berlin");
    write(root.filePath("zoneinfo/Tokyo"), "TZif tokyo");
    const QString zoneFile = root.filePath("etc/localtime");
    QDir().mkpath(root.filePath("etc"));
    ASSERT_TRUE(QFile::link(root.filePath("zoneinfo/Berlin"), zoneFile));

    TimeZoneChangeSource source(zoneFile);
    int notified = 0;
    auto token = source.observe([&] { ++notified; });

    relink(zoneFile, root.filePath("zoneinfo/Tokyo"));
    ASSERT_TRUE(runEventsUntil([&] { return notified == 1; }, 3000)) << "a new link target";

    write(root.filePath("etc/hostname"), "elsewhere");
    relink(zoneFile, root.filePath("zoneinfo/Tokyo"));
    runEventsFor(200);
    EXPECT_EQ(notified, 1) << "other files, and the same zone linked again, are not a change";

    // A zone copied into place rather than linked, then rewritten in place.
    write(zoneFile + ".new", "TZif berlin");
    // The rename replaces the link itself and leaves the Tokyo file alone; from here on the path
    // is a regular file, which the write below changes directly.
    ASSERT_EQ(std::rename(QFile::encodeName(zoneFile + ".new").constData(), QFile::encodeName(zoneFile).constData()), 0);
    ASSERT_TRUE(runEventsUntil([&] { return notified == 2; }, 3000)) << "a copied zone";
    write(zoneFile, "TZif tokyo");
    ASSERT_TRUE(runEventsUntil([&] { return notified == 3; }, 3000)) << "a rewritten zone";

    // Dropping the token ends the observation, so the switch back to Berlin leaves the count at 3.
    token.reset();
    relink(zoneFile, root.filePath("zoneinfo/Berlin"));
    runEventsFor(200);
    EXPECT_EQ(notified, 3);
}

TEST(TimeZoneChangeSource, AFolderThatCannotBeWatchedIsSaidOnceAndReportsNothing)
{
    tarnwick::testing::LogCapture log;
    TimeZoneChangeSource source(QStringLiteral("/nonexistent-pellmoor/etc/localtime"));
    int notified = 0;
    auto first = source.observe([&] { ++notified; });
    auto second = source.observe([&] { ++notified; });
    EXPECT_EQ(log.lines().filter("Time zone changes are not observed").size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(notified, 0);
}
