#include "Support/FileDescriptor.h"

#include <unistd.h>

namespace tarnwick {

void FileDescriptor::reset(int fd)
{
    // close() is not retried on EINTR: on Linux the descriptor is released
    // either way, and a retry could close one opened meanwhile.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace tarnwick
