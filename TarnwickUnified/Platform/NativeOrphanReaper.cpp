#include "Platform/NativeOrphanReaper.h"

#include "Platform/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tarnwick {

namespace {

// A signal handler reaches nothing but statics: the pipe's write end and the
// handler it displaced, set while one reaper lives.
std::atomic<int> wakeDescriptor{-1};
struct sigaction displaced {};

void onChildSignal(int signal, siginfo_t* info, void* context)
{
    const int saved = errno;
    if (const int fd = wakeDescriptor.load(std::memory_order_relaxed); fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
    if (displaced.sa_flags & SA_SIGINFO) {
        if (displaced.sa_sigaction)
            displaced.sa_sigaction(signal, info, context);
    } else if (displaced.sa_handler != SIG_DFL && displaced.sa_handler != SIG_IGN) {
        displaced.sa_handler(signal);
    }
}

// Qt collects its children through pidfds only where waitid takes one
// (Linux 5.4); asked as Qt asks it.
bool waitTakesPidfds()
{
    siginfo_t info{};
    return ::syscall(SYS_waitid, P_PIDFD, INT_MAX, &info, WEXITED | WNOHANG, nullptr) < 0 && errno == EBADF;
}

// The processes that the pidfds open in this process name, those of `ours` left out.
std::vector<pid_t> pidsHeld(const std::vector<int>& ours)
{
    std::vector<pid_t> held;
    DIR* const folder = ::opendir("/proc/self/fd");
    if (!folder)
        return held;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || entry->d_name[0] == '.' || fd == own || std::find(ours.begin(), ours.end(), int(fd)) != ours.end())
            continue;
        char path[64];
        char target[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%ld", fd);
        const ssize_t length = ::readlink(path, target, sizeof target - 1);
        if (length <= 0)
            continue;
        target[length] = '\0';
        // Named so on an anonymous inode, "pidfd:[…]" where pidfds have a file system of their own.
        if (std::strcmp(target, "anon_inode:[pidfd]") != 0 && std::strncmp(target, "pidfd:", 6) != 0)
            continue;
        std::snprintf(path, sizeof path, "/proc/self/fdinfo/%ld", fd);
        const FileDescriptor info(::open(path, O_RDONLY | O_CLOEXEC));
        char text[512];
        const ssize_t count = info ? ::read(info.get(), text, sizeof text - 1) : -1;
        if (count <= 0)
            continue;
        text[count] = '\0';
        if (const char* line = std::strstr(text, "\nPid:"))
            held.push_back(pid_t(std::strtol(line + 5, nullptr, 10)));
    }
    ::closedir(folder);
    return held;
}

} // namespace

NativeOrphanReaper::NativeOrphanReaper()
{
    struct sigaction current {};
    ::sigaction(SIGCHLD, nullptr, &current);
    // Ignored SIGCHLD: the kernel collects every child itself.
    const bool collectedAnyway = current.sa_handler == SIG_IGN || (current.sa_flags & SA_NOCLDWAIT);
    if (collectedAnyway || !waitTakesPidfds() || wakeDescriptor.load() >= 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_wakeRead.reset(fds[0]);
    m_wakeWrite.reset(fds[1]);
    displaced = current;
    wakeDescriptor.store(m_wakeWrite.get());
    struct sigaction action {};
    action.sa_sigaction = onChildSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGCHLD, &action, nullptr) != 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        ::sigaction(SIGCHLD, &current, nullptr);
        wakeDescriptor.store(-1);
        return;
    }
    m_adopting = true;
    m_notifier = std::make_unique<QSocketNotifier>(qintptr(m_wakeRead.get()), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        drain();
        collect();
    });
    // A child may have ended before the handler was there.
    collect();
}

NativeOrphanReaper::~NativeOrphanReaper()
{
    if (!m_adopting)
        return;
    m_notifier.reset();
    // Put back only what this reaper put there: a later handler chains to it.
    struct sigaction current {};
    ::sigaction(SIGCHLD, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == onChildSignal)
        ::sigaction(SIGCHLD, &displaced, nullptr);
    wakeDescriptor.store(-1);
}

void NativeOrphanReaper::drain()
{
    char buffer[64];
    while (::read(m_wakeRead.get(), buffer, sizeof buffer) > 0) {
    }
}

int NativeOrphanReaper::collect()
{
    if (!m_adopting)
        return 0;
    const pid_t self = ::getpid();
    // Each ended child held by a pidfd of our own first: a zombie's id is not
    // reused, and waiting on the pidfd reaches that child and no other.
    std::vector<std::pair<pid_t, FileDescriptor>> ended;
    std::vector<int> ours;
    for (const ProcessEntry& entry : ProcessTable::all()) {
        if (entry.parent != self || entry.state != 'Z')
            continue;
        FileDescriptor fd(int(::syscall(SYS_pidfd_open, entry.pid, 0)));
        if (!fd)
            continue;
        ours.push_back(fd.get());
        ended.emplace_back(entry.pid, std::move(fd));
    }
    if (ended.empty())
        return 0;
    const std::vector<pid_t> held = pidsHeld(ours);
    int collected = 0;
    for (const auto& [pid, fd] : ended) {
        if (std::find(held.begin(), held.end(), pid) != held.end())
            continue;
        siginfo_t info{};
        int status = 0;
        do {
            status = ::waitid(idtype_t(P_PIDFD), id_t(fd.get()), &info, WEXITED | WNOHANG);
        } while (status < 0 && errno == EINTR);
        if (status == 0 && info.si_pid != 0)
            ++collected;
    }
    return collected;
}

} // namespace tarnwick
