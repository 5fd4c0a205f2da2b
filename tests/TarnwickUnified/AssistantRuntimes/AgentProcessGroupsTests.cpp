/*
 * Starts real sleep processes as leaders of their own process groups and checks that
 * AgentProcessGroups collects them. One leader is handed over with reapLater and disappears while
 * events are processed; two others are ended by stopAll, which has reaped them by the time it
 * returns. Both tests then look under /proc for what is left of the process, so they need Linux
 * with pidfd support.
 */
#include "AssistantRuntimes/AgentProcessGroups.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace tarnwick;

namespace {

// A child of this test leading a group of its own, as the runner starts one.
std::unique_ptr<AgentChildProcess> spawnGroupLeader(AgentProcessGroups& groups, const char* seconds)
{
    // Group 0 together with the flag makes the child's own pid its group id, so a signal to that
    // group does not reach the test process.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    char sleep[] = "/bin/sleep";
    char* argv[] = {sleep, const_cast<char*>(seconds), nullptr};
    char* environment[] = {nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, sleep, nullptr, &attributes, argv, environment);
    ::posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return nullptr;
    return std::make_unique<AgentChildProcess>(groups, pid, FileDescriptor(int(::syscall(SYS_pidfd_open, pid, 0))));
}

bool isZombieOrRunning(pid_t pid)
{
    // A zombie keeps its /proc entry until its parent waits for it, so a missing entry shows that
    // the child was collected.
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace

TEST(AgentProcessGroups, ALeaderNotCollectedInTimeIsReapedOnceItEnds)
{
    AgentProcessGroups groups;
    auto child = spawnGroupLeader(groups, "0.3");
    ASSERT_TRUE(child);
    const pid_t leader = child->leader();
    EXPECT_FALSE(child->reap()) << "still running";
    groups.reapLater(std::move(child));
    EXPECT_EQ(groups.count(), 1u);

    QElapsedTimer waited;
    waited.start();
    while (groups.count() > 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(groups.count(), 0u);
    EXPECT_FALSE(isZombieOrRunning(leader)) << "collected, not left a zombie";
}

TEST(AgentProcessGroups, StoppingAllEndsAndCollectsEveryLeaderAndRefusesLaterRuns)
{
    AgentProcessGroups groups;
    auto first = spawnGroupLeader(groups, "30");
    auto second = spawnGroupLeader(groups, "30");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(groups.isClosed());

    groups.stopAll();
    EXPECT_TRUE(groups.isClosed());
    for (const auto* child : {first.get(), second.get()}) {
        EXPECT_TRUE(child->isReaped());
        EXPECT_EQ(child->exitCode(), 128 + SIGTERM);
        EXPECT_FALSE(isZombieOrRunning(child->leader()));
    }
}
