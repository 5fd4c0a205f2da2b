#pragma once

#include "Support/FileDescriptor.h"

#include <QSocketNotifier>

#include <memory>

namespace tarnwick {

// Makes this program the reaper of the orphans its descendants leave
// (PR_SET_CHILD_SUBREAPER), so that what an agent run left behind stays
// within reach after its parent ended, and collects every adopted child once
// it ends, so none stays a zombie. A child that some pidfd of this process
// names is left to that pidfd's holder: QProcess (whose children Qt starts
// with a pidfd on this kernel and collects through it) and the agent
// runner, which keeps its leader a zombie until its run is over.
//
// Woken by SIGCHLD through a pipe; a handler that was there before is still
// called. One at a time, constructed on the main thread before anything
// starts a child that is not held by a pidfd.
class NativeOrphanReaper {
public:
    NativeOrphanReaper();
    ~NativeOrphanReaper();
    NativeOrphanReaper(const NativeOrphanReaper&) = delete;
    NativeOrphanReaper& operator=(const NativeOrphanReaper&) = delete;

    // False where the kernel cannot tell Qt's children by their pidfds, or
    // SIGCHLD is ignored: nothing is adopted then.
    bool isAdopting() const { return m_adopting; }

    // Collects every ended child of this program that no pidfd names;
    // returns how many. Runs by itself on each SIGCHLD.
    int collect();

private:
    void drain();

    FileDescriptor m_wakeRead;
    FileDescriptor m_wakeWrite;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_adopting = false;
};

} // namespace tarnwick
