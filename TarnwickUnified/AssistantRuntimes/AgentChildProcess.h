#pragma once

#include "Platform/UserServiceScope.h"
#include "Support/FileDescriptor.h"

#include <QByteArray>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

class AgentProcessGroups;

// An agent child that leads its own process group, held through a pidfd.
// The leader is not reaped until its run is over: while it is a zombie its
// id cannot be reused, so signalling its group can never reach a stranger.
// Once reaped, the group is never signalled again. Registered with the
// groups the application stops on quitting for as long as it lives. Main
// thread only.
class AgentChildProcess {
public:
    static constexpr char runMarkName[] = "PELLMOOR_AGENT_RUN";

    // A fresh "NAME=value" entry for one run's environment. Every process of
    // the run inherits it, so its descendants are found even after they left
    // the group and their parents ended (this program adopts them then).
    static QByteArray newRunMark();

    // The run's own reaper between this program and the leader: a child of
    // this program in a group of its own, the child subreaper of the run
    // (PR_SET_CHILD_SUBREAPER), so that every orphan of the run, whatever it
    // did to its environment, session or group, becomes its child and stays
    // known as the run's. It reports on `report` the leader's exit code (one
    // int) when the leader ends, collects every other child as it ends, and
    // ends itself, collecting the leader last, once nothing else of the run
    // is left; the leader's id is never freed before.
    struct Reaper {
        pid_t pid = 0;
        FileDescriptor pidfd;
        FileDescriptor report; // non-blocking
    };

    // `runMark`: the entry the leader was started with; none, no such search.
    AgentChildProcess(AgentProcessGroups& groups, pid_t leader, FileDescriptor pidfd, QByteArray runMark = {});
    // A leader started under `reaper`, whose pidfd this child waits on.
    AgentChildProcess(AgentProcessGroups& groups, pid_t leader, Reaper reaper, QByteArray runMark);
    // Collects the descendants it held that this program adopted and that ended.
    ~AgentChildProcess();
    AgentChildProcess(const AgentChildProcess&) = delete;
    AgentChildProcess& operator=(const AgentChildProcess&) = delete;

    pid_t leader() const { return m_leader; }
    // The process this program collects: the reaper where there is one.
    int pidfd() const { return m_pidfd.get(); }
    // Readable once the leader has ended: the reaper's report, or the pidfd.
    int exitFd() const { return m_reaper ? m_reaper->report.get() : m_pidfd.get(); }

    // Whether the leader has ended, asked without reaping it.
    bool hasExited();
    // 128 + the signal number when a signal ended the leader; absent while it runs.
    std::optional<std::int32_t> exitCode() const { return m_exitCode; }

    // From now on the run's processes are also those of `scope`, which holds
    // the leader and everything it starts; stopped with this child.
    void placeInScope(UserServiceScope scope) { m_scope.emplace(std::move(scope)); }

    // To every process of the run's scope, where it has one; to every process
    // of the group, and to the leader's descendants that left it for a
    // session of their own: everything under the reaper where there is one
    // (the orphans it adopted among them), those found under the leader while
    // it lives, and the program's adopted children that carry the run's mark
    // with what they started, each held by pidfd from then on. Nothing once
    // the leader (or its reaper) was reaped.
    void signalGroup(int signal);
    // Collects the ended leader without blocking; true once it is collected.
    bool reap();
    bool isReaped() const { return m_reaped; }

private:
    bool wait(int options);
    // The leader's code from the reaper's report, once it came.
    bool readReport();
    bool reportPending() const { return m_reportOpen; }
    bool holds(pid_t pid) const;
    void hold(pid_t pid);
    // Held only if it still carries `mark` once its pidfd is open.
    bool holdMarked(pid_t pid, std::string_view mark);

    AgentProcessGroups* m_groups;
    pid_t m_leader;
    FileDescriptor m_pidfd;
    QByteArray m_runMark;
    std::vector<std::pair<pid_t, FileDescriptor>> m_outsiders; // descendants outside the group
    std::optional<std::int32_t> m_exitCode;
    bool m_reaped = false;
    std::optional<UserServiceScope> m_scope; // where the user's service manager runs
    std::optional<Reaper> m_reaper;
    bool m_reportOpen = true; // the reaper may still report
};

} // namespace tarnwick
