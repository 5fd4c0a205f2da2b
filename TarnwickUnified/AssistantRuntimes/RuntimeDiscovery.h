#pragma once

#include "AssistantRuntimes/AgentRunning.h"
#include "DomainModel/PrepAssistant.h"
#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/ContextProfile.h"
#include "Support/Result.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stop_token>

namespace tarnwick {

// What an installed agent reports of itself.
struct RuntimeProbe {
    QString version;  // the version command's output, trimmed, at most 160 characters
    QString authMode; // "chatgpt", "api" or "claude-subscription"
    // Every option the system passes the agent appears in its help text. A
    // missing one is not a failure: the caller decides.
    bool requiredFlagsPresent = false;

    bool operator==(const RuntimeProbe&) const = default;
};

// Where an agent program is, and whether it is one the system can drive.
// Discovery only tests paths: it consults no shell. A probe starts at most
// four short informational commands, one after another, each within 15
// seconds, through the runner; never a research run.
namespace RuntimeDiscovery {

using Environment = QMap<QString, QString>;
using ExecutableTest = std::function<bool(const QString& path)>;

constexpr double probeSeconds = 15;
// A candidate under such a folder is a wrapper of a terminal program, never
// the agent itself.
inline constexpr char16_t shimMarker[] = u"cmux-cli-shims";

// "codex" for Codex, "claude" for every other provider.
QString programName(PrepAssistant provider);

// The current user's home folder, login name and login shell, from the
// password database (the shell absent when none is named).
QString defaultHome();
QString defaultUserName();
std::optional<QString> defaultLoginShell();
// This process's environment.
Environment defaultEnvironment();
// A regular file (after following links) that this user may execute.
bool defaultIsExecutable(const QString& path);

// The machine-wide folders searched before "PATH": "/opt/homebrew/bin" and
// "/usr/local/bin".
QStringList defaultMachineFolders();

// In order: home's ".local/bin", the machine-wide folders, then each absolute
// part of the environment's "PATH". Relative and empty parts are never
// searched; duplicates stay.
QStringList candidates(PrepAssistant provider, const QString& home, const Environment& environment,
                       const QStringList& machineFolders = defaultMachineFolders());

// The first executable candidate outside a shim folder.
std::optional<QString> findExecutable(PrepAssistant provider, const QString& home = defaultHome(),
                                      const Environment& environment = defaultEnvironment(),
                                      const ExecutableTest& isExecutable = defaultIsExecutable,
                                      const QStringList& machineFolders = defaultMachineFolders());

// Runs the profile's executable with `command` in its work folder and gives
// the output as text. A non-zero exit is `unauthenticated`; the runner's own
// failures pass through. A Codex "login" "status" that names its sign-in only
// on standard error gives that sign-in's sentence.
QCoro::Task<Result<QString, AgentPrepFailure>> runProbeCommand(QStringList command, AgentRunning& runner, ContextProfile profile,
                                                               Environment environment, std::stop_token stop = {});

// Version, help and sign-in status, then the option check. Fails with
// `unauthenticated` (a command failed, or Claude is signed out),
// `unsupportedRuntime` (an unknown sign-in method) or the runner's failure.
QCoro::Task<Result<RuntimeProbe, AgentPrepFailure>> probe(ContextProfile profile, AgentRunning& runner, Environment environment,
                                                          std::stop_token stop = {});

} // namespace RuntimeDiscovery

} // namespace tarnwick
