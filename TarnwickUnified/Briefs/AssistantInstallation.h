#pragma once

#include "AssistantRuntimes/BriefCLI.h"
#include "AssistantRuntimes/RuntimeDiscovery.h"
#include "MeetingBriefs/BriefWriter.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

// One command-line assistant as found on this machine.
struct AssistantInstallation {
    BriefWriter writer = BriefWriter::claude;
    std::optional<QString> path;       // absent: no executable was found
    std::optional<qint64> sessions;    // absent: the session folder is missing, unreadable or too large to count

    bool operator==(const AssistantInstallation&) const = default;
};

// A session folder that yields this many items or more is not counted: the
// scan must stay cheap however much an assistant has kept.
inline constexpr qint64 sessionScanItemLimit = 20000;

// Counts the session files under `folder`. Codex keeps "rollout-*.jsonl";
// Claude keeps "*.jsonl", where those under a "subagents" folder belong to
// another session. Only regular files count, read without following links,
// and no link to a folder is entered. Every item visited, folders included,
// counts toward the limit; reaching it gives none, as does a missing folder.
// A stop is checked after every item and gives the count so far.
std::optional<qint64> countSessionFiles(const std::filesystem::path& folder, bool codexRollouts, std::stop_token stop = {});

// The Codex home named by "CODEX_HOME", only when it is an absolute path.
std::optional<QString> codexHome(const RuntimeDiscovery::Environment& environment = RuntimeDiscovery::defaultEnvironment());

// Claude, then Codex: each executable found as the runs find it (the known
// folders, then the login shell's search path), and the session files of
// "~/.claude/projects" and of the Codex root's "sessions" (the Codex home
// when given, else "~/.codex"). Blocking: run it off the main thread.
std::vector<AssistantInstallation> defaultInstallationScan(const QString& home, const std::optional<QString>& codexHome,
                                                           std::stop_token stop = {});
std::vector<AssistantInstallation> defaultInstallationScan(const BriefCLIExecutableLookup& lookup,
                                                           const std::optional<QString>& codexHome, std::stop_token stop = {});

// The executable `name` ("claude" or "codex") as the runs resolve it: the
// known folders, then the login shell, whose answer passes the same test.
// Blocking, for the scan's thread; a stop ends the shell.
std::optional<QString> resolveAssistantExecutable(PrepAssistant assistant, const BriefCLIExecutableLookup& lookup,
                                                  std::stop_token stop = {});

} // namespace tarnwick
