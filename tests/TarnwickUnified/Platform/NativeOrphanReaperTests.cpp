#include "Platform/NativeOrphanReaper.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

using namespace tarnwick;

namespace {

bool processExists(qint64 pid)
{
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

bool ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).startsWith('Z');
}

// Sleeps without the event loop until both have ended; SIGCHLD cuts a plain sleep short.
void awaitEnded(qint64 first, qint64 second)
{
    QElapsedTimer waited;
    waited.start();
    while (!(ended(first) && ended(second)) && waited.elapsed() < 5000)
        ::usleep(20000);
}

} // namespace

TEST(NativeOrphanReaper, CollectsAdoptedChildrenAndLeavesQProcessItsExitStatus)
{
    struct Case {
        const char* ending;
        int exitCode;
        QProcess::ExitStatus status;
    };
    const Case cases[] = {
        {"exit 7", 7, QProcess::NormalExit},
        {"kill -TERM $$", SIGTERM, QProcess::CrashExit},
    };
    {
        NativeOrphanReaper orphans;
        ASSERT_TRUE(orphans.isAdopting());
        for (const Case& c : cases) {
            // The shell leaves a background child behind, which this program adopts.
            QProcess shell;
            shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.2 & echo $!; %1").arg(QLatin1String(c.ending))});
            ASSERT_TRUE(shell.waitForReadyRead(5000)) << c.ending;
            const qint64 orphan = shell.readAllStandardOutput().trimmed().toLongLong();
            ASSERT_GT(orphan, 0) << c.ending;
            // Both have ended before either collector runs: the shell waits
            // for Qt, its orphan for the reaper, which must tell them apart.
            awaitEnded(orphan, shell.processId());
            EXPECT_GE(orphans.collect(), 1) << c.ending;
            EXPECT_FALSE(processExists(orphan)) << c.ending << ": the adopted child was left a zombie";
            EXPECT_TRUE(processExists(shell.processId())) << c.ending << ": Qt's own child was collected by the reaper";

            ASSERT_TRUE(shell.waitForFinished(5000)) << c.ending;
            EXPECT_EQ(shell.exitStatus(), c.status) << c.ending;
            EXPECT_EQ(shell.exitCode(), c.exitCode) << c.ending;
        }

        // Woken by SIGCHLD alone, through the event loop.
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.2 & echo $!; exit 3")});
        ASSERT_TRUE(shell.waitForReadyRead(5000));
        const qint64 orphan = shell.readAllStandardOutput().trimmed().toLongLong();
        ASSERT_TRUE(shell.waitForFinished(5000));
        EXPECT_EQ(shell.exitCode(), 3);
        QElapsedTimer waited;
        waited.start();
        while (processExists(orphan) && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(processExists(orphan)) << "the adopted child was left a zombie";
    }
    // The other tests of this program adopt nothing.
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}
