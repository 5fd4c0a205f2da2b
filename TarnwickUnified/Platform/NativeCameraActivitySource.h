#pragma once

#include "MeetingJoin/CameraActivitySource.h"
#include "Support/ThreadAffinity.h"

#include <QString>

#include <memory>

namespace tarnwick {

// Where the camera probe looks; tests point these at a fake tree.
struct CameraProbeRoots {
    QString sys = QStringLiteral("/sys");
    QString proc = QStringLiteral("/proc");
    QString dev = QStringLiteral("/dev");
    QString udevData = QStringLiteral("/run/udev/data");
};

// Whether a camera of this machine is in use: `active` when a video capture
// node is held open by a process whose open files we may read (for an
// ordinary user, the user's own processes), `inactive` when none is, and
// `unavailable` when the machine has no capture node or /proc cannot be read.
// A process whose files we may not read, or that ends during the scan, is
// passed over. The probe opens no device.
//
// A capture node is a video4linux node that udev's record of it lists with
// the "capture" capability (ID_V4L_CAPABILITIES, which udev reads from the
// driver once when the node appears). Without a udev record, the node a
// driver registered first for its device (sysfs `index` 0) counts: a USB
// camera's second node, which carries only metadata, has index 1.
//
// The scan reads every process's open files, which takes some milliseconds,
// so it runs on a worker thread: `currentActivity()` starts a scan when none
// is running and answers what the last finished scan found (`unavailable`
// before the first one). Main thread only.
class NativeCameraActivitySource final : public CameraActivitySource {
public:
    explicit NativeCameraActivitySource(CameraProbeRoots roots = {});
    ~NativeCameraActivitySource() override;
    NativeCameraActivitySource(const NativeCameraActivitySource&) = delete;
    NativeCameraActivitySource& operator=(const NativeCameraActivitySource&) = delete;

    CameraActivity currentActivity() override;

    // One scan, on the calling thread.
    static CameraActivity scan(const CameraProbeRoots& roots);

private:
    void startScan();

    struct Worker;
    ThreadAffinity m_thread;
    CameraProbeRoots m_roots;
    std::unique_ptr<Worker> m_worker;
};

} // namespace tarnwick
