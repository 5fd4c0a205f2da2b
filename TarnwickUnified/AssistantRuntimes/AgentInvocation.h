#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace tarnwick {

// One child-process run of an agent command.
struct AgentInvocation {
    static constexpr qsizetype inputLimit = 131072;

    QUrl executable; // a file URL; its path is the spawn path and argument 0, never looked up in PATH
    QStringList arguments; // after argument 0, in order
    QUrl directory; // the child's working folder
    // The child's whole environment: nothing of this process's own is added
    // but the mark of its run. It reaches the child sorted by name.
    QMap<QString, QString> environment;
    QByteArray input; // written to standard input, which is then closed; at most `inputLimit` bytes
    // Seconds on the boot-time clock from just after the spawn. Both limits
    // are strict: a run is still in time at exactly `deadline`.
    double deadline = 300;
    double startupDeadline = 30; // until the first byte on standard output
    // true: standard output is JSON lines, each record handed over as it
    // completes; false: it is collected raw.
    bool jsonLines = true;

    bool operator==(const AgentInvocation&) const = default;
};

// A run that completed. A non-zero exit is no failure of the runner: the
// caller judges it.
struct AgentProcessResult {
    std::int32_t exitCode = 0; // 128 + the signal number when a signal ended the child
    QByteArray output; // raw standard output; empty in JSON-lines mode
    QList<QByteArray> records; // always empty from the native runner: records go to the handler
    QString diagnostic; // why it failed, read from standard error; empty for exit code 0
    std::optional<QString> authenticationMode; // absent unless the exit code is 0 and standard error names one

    bool operator==(const AgentProcessResult&) const = default;
};

} // namespace tarnwick
