#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>

#include <unistd.h>

#include <optional>

namespace tarnwick::bench {

// Figures of a running process read from /proc, for the benchmarks that
// measure the whole program.

// One of its memory figures from /proc/PID/status ("VmRSS"), in KiB.
inline std::optional<double> statusKiB(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray prefix = field + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').front().toDouble();
    }
    return std::nullopt;
}

// Its resident memory in KiB.
inline std::optional<double> residentKiB(qint64 pid) { return statusKiB(pid, "VmRSS"); }

// The anonymous part of it (the heap's and the stacks'), in KiB.
inline std::optional<double> anonymousKiB(qint64 pid) { return statusKiB(pid, "RssAnon"); }

// Its user and system time so far, in seconds.
inline std::optional<double> cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th of them.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// Waits up to 30 s for a session to end by itself once what it ran is told
// to, then ends it: asked first, then forced.
inline void endSession(QProcess& session)
{
    if (session.waitForFinished(30000))
        return;
    session.terminate();
    if (!session.waitForFinished(10000))
        session.kill();
    session.waitForFinished();
}

} // namespace tarnwick::bench
