#pragma once

// The standard streams as the descriptors 0, 1 and 2. Plain standard C++ and
// POSIX: the fast entry program uses it without Qt.
namespace tarnwick::StandardStreams {

// A stream its caller closed leaves its number free, and the next file,
// socket or event descriptor the program opens takes it: output meant for
// the terminal would then land in a calendar connection, a database or the
// event loop's wake-up. Fills each closed one with "/dev/null", opened the
// other way round (input for writing, output for reading), so that the
// number stays taken while using the stream still fails as before. Open
// streams are left as they are. Call before anything else opens a
// descriptor; the fillers stay for the life of the process and are passed on
// to its children like the streams they stand for.
void occupyClosed();

} // namespace tarnwick::StandardStreams
