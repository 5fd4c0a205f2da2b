#pragma once

#include "PreparationContract/AgentPrepFailure.h"
#include "PreparationContract/ContextProfile.h"
#include "Support/Result.h"

#include <QMap>
#include <QString>

#include <optional>

namespace tarnwick {

// Variable name to value, as `AgentInvocation::environment` holds them.
using AgentEnvironmentMap = QMap<QString, QString>;

// The environments of agent children, built from scratch: a child never
// inherits this process's environment, only what is listed here. Names are
// matched exactly, letter case included. Nothing here changes the map given.
namespace AgentEnvironment {

// The whole environment of a preparation run's agent: fails with
// `unsupportedRuntime` when `base` carries a credential, endpoint, proxy or
// cloud-provider switch with a non-empty value (an empty one is dropped), or
// has no absolute "HOME". Keeps "HOME", "PATH", "LANG", "LC_ALL", "TMPDIR",
// "USER" and "LOGNAME"; "PATH" becomes `searchPath` over the executable's
// folder; the profile's `runtimeHome`, even empty, replaces the base value
// of the agent's configuration-folder variable.
Result<AgentEnvironmentMap, AgentPrepFailure> environment(const ContextProfile& profile, const AgentEnvironmentMap& base);

// What the brief writer's runs start from: "PATH", "HOME", "LANG", "TMPDIR",
// "CLAUDE_CONFIG_DIR", "CODEX_HOME" and "USER", values unchanged (empty
// ones too). Refuses nothing.
AgentEnvironmentMap filteredChildEnvironment(const AgentEnvironmentMap& base);

// The whole environment of the login-shell lookup: "HOME", "PATH", "LANG"
// and "TMPDIR", values unchanged. Refuses nothing.
AgentEnvironmentMap filteredLookupEnvironment(const AgentEnvironmentMap& base);

// A child's "PATH": the agent's folder, "/usr/local/bin", "/usr/bin",
// "/bin", then the absolute entries of the inherited value in their order.
// An empty or relative part would search the child's working folder (the
// agent's, or whatever folder it changes to), so none is kept, the agent's
// folder included, and the result never ends with ":". Duplicates stay.
QString searchPath(const QString& executableFolder, const std::optional<QString>& inherited);

// The folder that holds an executable: its path with the last component
// removed, without a trailing "/" ("/" for a program at the root; empty
// when the path names no folder).
QString executableFolder(const QString& executablePath);

} // namespace AgentEnvironment

} // namespace tarnwick
