#include "AssistantRuntimes/AgentChildProcess.h"

#include "AssistantRuntimes/AgentProcessGroups.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarnwick {

namespace {

// Every process descended from `root` now, with its process group, found
// through each process's parent in /proc; `root` itself left out.
std::vector<std::pair<pid_t, pid_t>> descendantsOf(pid_t root)
{
    struct Entry {
        pid_t pid;
        pid_t parent;
        pid_t group;
    };
    std::vector<Entry> all;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc)
        return {};
    while (const dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
        char line[512];
        const ssize_t length = fd ? ::read(fd.get(), line, sizeof line - 1) : -1;
        if (length <= 0)
            continue;
        line[length] = '\0';
        // "pid (name) state parent group …": the name may hold anything but ends at the last ')'.
        const char* close = std::strrchr(line, ')');
        long parent = 0;
        long group = 0;
        char state = 0;
        if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &group) != 3)
            continue;
        all.push_back(Entry{pid_t(pid), pid_t(parent), pid_t(group)});
    }
    std::vector<std::pair<pid_t, pid_t>> found;
    std::vector<pid_t> frontier{root};
    while (!frontier.empty()) {
        const pid_t parent = frontier.back();
        frontier.pop_back();
        for (const Entry& entry : all) {
            if (entry.parent == parent) {
                found.emplace_back(entry.pid, entry.group);
                frontier.push_back(entry.pid);
            }
        }
    }
    return found;
}

} // namespace

AgentChildProcess::AgentChildProcess(AgentProcessGroups& groups, pid_t leader, FileDescriptor pidfd)
    : m_groups(&groups), m_leader(leader), m_pidfd(std::move(pidfd))
{
    m_groups->add(this);
}

AgentChildProcess::~AgentChildProcess()
{
    m_groups->remove(this);
}

bool AgentChildProcess::hasExited()
{
    if (m_exitCode)
        return true;
    return wait(WEXITED | WNOHANG | WNOWAIT);
}

void AgentChildProcess::signalGroup(int signal)
{
    if (m_reaped)
        return;
    // A descendant that called setsid() is out of reach of the group's
    // signal, and once the leader ends it is no longer the leader's: found
    // now, while the leader lives, and held by pidfd so a freed id never
    // reaches a stranger.
    if (!m_exitCode) {
        for (const auto& [pid, group] : descendantsOf(m_leader)) {
            const bool held = std::ranges::any_of(m_outsiders, [pid](const auto& outsider) { return outsider.first == pid; });
            if (group == m_leader || held)
                continue;
            if (FileDescriptor fd(int(::syscall(SYS_pidfd_open, pid, 0))); fd)
                m_outsiders.emplace_back(pid, std::move(fd));
        }
    }
    ::kill(-m_leader, signal);
    for (const auto& [pid, fd] : m_outsiders)
        ::syscall(SYS_pidfd_send_signal, fd.get(), signal, nullptr, 0);
}

bool AgentChildProcess::reap()
{
    if (m_reaped)
        return true;
    if (wait(WEXITED | WNOHANG))
        m_reaped = true;
    return m_reaped;
}

bool AgentChildProcess::wait(int options)
{
    siginfo_t info{};
    int status = 0;
    do {
        status = ::waitid(idtype_t(P_PIDFD), id_t(m_pidfd.get()), &info, options);
    } while (status < 0 && errno == EINTR);
    if (status < 0 || info.si_pid == 0)
        return false;
    m_exitCode = info.si_code == CLD_EXITED ? std::int32_t(info.si_status) : 128 + std::int32_t(info.si_status);
    return true;
}

} // namespace tarnwick
