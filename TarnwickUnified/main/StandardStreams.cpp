#include "main/StandardStreams.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwick::StandardStreams {

void occupyClosed()
{
    constexpr int fillerModes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int stream = 0; stream < 3; ++stream) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is taken, and every lower one is open by now.
        const int filler = ::open("/dev/null", fillerModes[stream] | O_NOCTTY);
        if (filler != -1 && filler != stream) {
            ::dup2(filler, stream);
            ::close(filler);
        }
    }
}

} // namespace tarnwick::StandardStreams
