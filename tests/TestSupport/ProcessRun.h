#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick::testing {

struct ProcessResult {
    bool finished = false; // false when it could not start or timed out
    int exitCode = -1;
    bool crashed = false;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a program to its end with the given standard input (closed once
// written) and gives what it wrote and how it ended.
ProcessResult runProcess(const QString& program, const QStringList& arguments, const QByteArray& input = {},
    const std::optional<QProcessEnvironment>& environment = std::nullopt, int timeoutMs = 30000);

} // namespace tarnwick::testing
