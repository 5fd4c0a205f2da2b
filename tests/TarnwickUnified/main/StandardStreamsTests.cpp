/*
 * Closes each standard stream in turn, or leaves all three open, and checks what
 * StandardStreams::occupyClosed() does to the descriptors of the test's own process.
 */
#include "main/StandardStreams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;

TEST(StandardStreams, AClosedStreamKeepsItsNumberTakenAndStillFailsWhenUsed)
{
    struct Case {
        int stream;
        bool output;
    } cases[] = {{STDIN_FILENO, false}, {STDOUT_FILENO, true}, {STDERR_FILENO, true}};
    for (const Case& c : cases) {
        // Text still buffered would otherwise be flushed into the closed descriptor and lost.
        std::fflush(nullptr);
        const int aside = ::dup(c.stream);
        ASSERT_NE(aside, -1);
        ::close(c.stream);

        StandardStreams::occupyClosed();
        // The next file the program opens gets another number.
        const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // open() returns the lowest free number: with stdout closed and 1 left free, next would be
        // 1.
        const bool taken = next != c.stream;
        char byte = 'x';
        errno = 0;
        const auto used = c.output ? ::write(c.stream, &byte, 1) : ::read(c.stream, &byte, 1);
        // Saved now, since the calls that restore the stream may overwrite errno.
        const int usedErrno = errno;

        ::close(next);
        ::dup2(aside, c.stream);
        ::close(aside);
        // Checked only once the stream is back, because a failure is printed through it.
        EXPECT_TRUE(taken) << c.stream;
        EXPECT_EQ(used, -1) << c.stream;
        EXPECT_EQ(usedErrno, EBADF) << c.stream;
    }
}

TEST(StandardStreams, OpenStreamsAreLeftAsTheyAre)
{
    struct stat before[3];
    for (int stream = 0; stream < 3; ++stream)
        ASSERT_EQ(::fstat(stream, &before[stream]), 0);
    StandardStreams::occupyClosed();
    for (int stream = 0; stream < 3; ++stream) {
        struct stat after;
        ASSERT_EQ(::fstat(stream, &after), 0);
        // Inode and device together identify a file; an inode number alone can repeat on another
        // device.
        EXPECT_EQ(after.st_ino, before[stream].st_ino) << stream;
        EXPECT_EQ(after.st_dev, before[stream].st_dev) << stream;
    }
}
