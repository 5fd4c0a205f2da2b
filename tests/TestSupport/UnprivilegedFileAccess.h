#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

namespace tarnwick::testing {

// File permissions as an ordinary user sees them, for the calling thread and
// for one scope. Tests run as root, whose file access ignores permission
// bits; a file-system identity of "nobody" makes a mode of 0 refuse again.
// Only this thread's file access changes, and the root identity comes back
// at the end of the scope. Nothing is changed when not running as root.
class UnprivilegedFileAccess {
public:
    UnprivilegedFileAccess()
    {
        if (!m_root)
            return;
        ::setfsgid(nobody);
        ::setfsuid(nobody);
    }
    ~UnprivilegedFileAccess()
    {
        if (!m_root)
            return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    UnprivilegedFileAccess(const UnprivilegedFileAccess&) = delete;
    UnprivilegedFileAccess& operator=(const UnprivilegedFileAccess&) = delete;

private:
    static constexpr unsigned nobody = 65534;
    const bool m_root = ::geteuid() == 0;
};

} // namespace tarnwick::testing
