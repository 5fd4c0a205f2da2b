/*
 * Builds throwaway folder trees that stand in for sysfs, /proc, /dev and the udev records, then
 * checks which camera activity is reported for them. The fake machine hands its folder paths over
 * as probe roots, so the real system's cameras and processes play no part. Two tests call the
 * static scan directly on such a tree; the last one polls a source object while the tree changes
 * under it. Each test, and each row of the case table, gets a machine of its own, so nothing
 * carries over between them.
 */
#include "Platform/NativeCameraActivitySource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

#include <sys/stat.h>

using namespace tarnwick;

namespace {

// A fake machine: sysfs video4linux nodes, udev records, and processes whose
// fd folders link where a real /proc would show them.
class FakeMachine {
public:
    // The video4linux folder is created empty, so a machine without cameras still has the folder
    // to list.
    FakeMachine()
    {
        roots.sys = m_root.filePath("sys");
        roots.proc = m_root.filePath("proc");
        roots.dev = m_root.filePath("dev");
        roots.udevData = m_root.filePath("udev");
        for (const QString& folder : {roots.proc, roots.dev, roots.udevData, roots.sys + "/class/video4linux"})
            QDir().mkpath(folder);
    }

    // The numbers must be the same text that is passed to addUdevRecord: "81:0" goes into the
    // node's dev file and gives a record named "c81:0". Without a record, index is what tells
    // capture (0) from metadata (1).
    void addNode(const QString& node, int index, const QString& numbers)
    {
        const QString folder = roots.sys + "/class/video4linux/" + node;
        QDir().mkpath(folder);
        write(folder + "/index", QByteArray::number(index) + "\n");
        write(folder + "/dev", numbers.toUtf8() + "\n");
        write(folder + "/name", "Integrated Camera\n");
    }

    void addUdevRecord(const QString& numbers, const QByteArray& capabilities)
    {
        write(roots.udevData + "/c" + numbers, "S:v4l/by-id/cam\nE:ID_V4L_VERSION=2\nE:ID_V4L_CAPABILITIES=" + capabilities + "\n");
    }

    // A process with the given open files (paths under the fake /dev, or any text).
    void addProcess(int pid, const std::vector<QString>& files)
    {
        const QString folder = roots.proc + "/" + QString::number(pid) + "/fd";
        QDir().mkpath(folder);
        // Links are numbered from 0 in list order. Their targets need not exist, and no device
        // file is ever created under the fake /dev, so a match has to come from the link text. Use
        // each pid once: a second call would start at 0 again, and QFile::link does not replace an
        // existing entry.
        int fd = 0;
        for (const QString& target : files)
            QFile::link(target, folder + "/" + QString::number(fd++));
    }

    QString device(const QString& node) const { return roots.dev + "/" + node; }

    CameraProbeRoots roots;

private:
    // ASSERT_TRUE needs a void function, and a failure leaves only this helper; the calling test
    // carries on.
    static void write(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    QTemporaryDir m_root;
};

} // namespace

TEST(NativeCameraActivitySource, AnswersFromWhichProcessesHoldACaptureNode)
{
    struct Case {
        const char* name;
        std::function<void(FakeMachine&)> build;
        CameraActivity expected;
    };
    const std::vector<Case> cases{
        {"a process holds the camera",
            [](FakeMachine& m) {
                m.addNode("video0", 0, "81:0");
                m.addProcess(100, {"/usr/lib/libc.so.6", "pipe:[1234]"});
                m.addProcess(4242, {"socket:[99]", m.device("video0")});
            },
            CameraActivity::active},
        {"nobody holds it",
            [](FakeMachine& m) {
                m.addNode("video0", 0, "81:0");
                // Near misses: "video00" merely starts with "video0", and the last target has a
                // suffix after the path, so only a whole match may count.
                m.addProcess(100, {"/dev/null", m.device("video00"), m.device("video0") + " (deleted)"});
            },
            CameraActivity::inactive},
        {"only its metadata node is held",
            [](FakeMachine& m) {
                m.addNode("video0", 0, "81:0");
                m.addNode("video1", 1, "81:1");
                m.addProcess(100, {m.device("video1")});
            },
            CameraActivity::inactive},
        {"the second camera is held",
            [](FakeMachine& m) {
                m.addNode("video0", 0, "81:0");
                // This node also has index 0, so it is a capture node of its own and the search
                // cannot stop at video0.
                m.addNode("video2", 0, "81:2");
                m.addProcess(100, {m.device("video2")});
            },
            CameraActivity::active},
        {"no video4linux node",
            [](FakeMachine& m) { m.addProcess(100, {m.device("video0")}); },
            CameraActivity::unavailable},
        {"only a metadata node",
            [](FakeMachine& m) {
                // Held, yet the answer is unavailable rather than inactive, because no node here
                // can capture.
                m.addNode("video1", 1, "81:1");
                m.addProcess(100, {m.device("video1")});
            },
            CameraActivity::unavailable},
        {"udev says the first node cannot capture (a codec)",
            [](FakeMachine& m) {
                m.addNode("video0", 0, "81:0");
                // The record outweighs index 0, which alone would make this a capture node.
                m.addUdevRecord("81:0", ":video_m2m:");
                m.addProcess(100, {m.device("video0")});
            },
            CameraActivity::unavailable},
        {"udev says a second-index node captures",
            [](FakeMachine& m) {
                m.addNode("video3", 1, "81:3");
                // The reverse case: the record makes a capture node of one whose index is 1.
                m.addUdevRecord("81:3", ":capture:");
                m.addProcess(100, {m.device("video3")});
            },
            CameraActivity::active},
        {"no /proc at all",
            [](FakeMachine& m) {
                m.addNode("video0", 0, "81:0");
                // With a camera present but no process list, nobody can be said to hold it, so
                // inactive would be wrong.
                QDir(m.roots.proc).removeRecursively();
            },
            CameraActivity::unavailable},
    };
    for (const Case& c : cases) {
        FakeMachine machine;
        c.build(machine);
        EXPECT_EQ(NativeCameraActivitySource::scan(machine.roots), c.expected) << c.name;
    }
}

TEST(NativeCameraActivitySource, PassesOverProcessesItMayNotReadOrThatAreGone)
{
    FakeMachine machine;
    machine.addNode("video0", 0, "81:0");
    machine.addProcess(100, {"/dev/null"});
    // Another user's process: its fd folder refuses us (root reads it anyway,
    // and finds nothing there).
    machine.addProcess(200, {});
    // The mode is set back to 0700 at the end of the test, before the temporary tree is removed.
    ASSERT_EQ(::chmod(QFile::encodeName(machine.roots.proc + "/200/fd").constData(), 0), 0);
    // A process that ended between listing /proc and reading its files.
    QDir().mkpath(machine.roots.proc + "/300");
    // Not a folder where the fd folder should be.
    QDir().mkpath(machine.roots.proc + "/400");
    QFile file(machine.roots.proc + "/400/fd");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Unreadable or missing fd folders must not turn the answer into unavailable.
    EXPECT_EQ(NativeCameraActivitySource::scan(machine.roots), CameraActivity::inactive);

    // A holder must still be found among the processes that are passed over.
    machine.addProcess(500, {machine.device("video0")});
    EXPECT_EQ(NativeCameraActivitySource::scan(machine.roots), CameraActivity::active);

    ::chmod(QFile::encodeName(machine.roots.proc + "/200/fd").constData(), 0700);
}

TEST(NativeCameraActivitySource, ItsAnswersFollowTheMachineScanByScan)
{
    FakeMachine machine;
    machine.addNode("video0", 0, "81:0");
    NativeCameraActivitySource source(machine.roots);

    // Asks every 5 ms for up to 5 seconds, since an answer may lag behind a change in the tree;
    // the first match ends the wait.
    const auto settlesOn = [&](CameraActivity expected) {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            if (source.currentActivity() == expected)
                return true;
            QThread::msleep(5);
        }
        return false;
    };
    EXPECT_TRUE(settlesOn(CameraActivity::inactive));
    machine.addProcess(77, {machine.device("video0")});
    EXPECT_TRUE(settlesOn(CameraActivity::active));
    // Removes the links with their folder, as when a process exits.
    QDir(machine.roots.proc + "/77").removeRecursively();
    EXPECT_TRUE(settlesOn(CameraActivity::inactive));
}
