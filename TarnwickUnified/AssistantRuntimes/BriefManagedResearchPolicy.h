#pragma once

#include "AssistantRuntimes/BriefResearchFailure.h"
#include "MeetingBriefs/BriefError.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace tarnwick {

// Where the administrator's agent settings live on this system. Both agents
// obey these files whatever the user's own settings say, so the research
// policy and the settings audit read them from here and nowhere else.
namespace ManagedAgentPaths {

inline QString claudeFolder() { return QStringLiteral("/etc/claude-code"); }
inline QString claudeSettingsName() { return QStringLiteral("managed-settings.json"); }
inline QString claudeMCPName() { return QStringLiteral("managed-mcp.json"); }
inline QString claudeSettingsFolderName() { return QStringLiteral("managed-settings.d"); } // split settings, merged by the agent
inline QString codexFolder() { return QStringLiteral("/etc/codex"); }

// The files whose presence forbids a Codex run without a reviewed profile.
inline QStringList codexFiles()
{
    return {codexFolder() + QStringLiteral("/config.toml"), codexFolder() + QStringLiteral("/requirements.toml")};
}

// The administrator's Claude settings: both files and the split-settings folder.
inline QStringList claudeFiles()
{
    const QString folder = claudeFolder() + QLatin1Char('/');
    return {folder + claudeSettingsName(), folder + claudeMCPName(), folder + claudeSettingsFolderName()};
}

} // namespace ManagedAgentPaths

// Why the administrator's Claude settings refuse a research run. `reason` is
// one complete sentence for the administrator.
struct BriefManagedPolicyFailure {
    QString reason;

    // "Claude research policy: " and the reason.
    QString description() const;
    bool operator==(const BriefManagedPolicyFailure&) const = default;
};

// What the managed Claude folder holds that matters to a research run.
struct ManagedClaudeSettings {
    std::optional<QByteArray> settings; // absent: no managed settings file
    bool managedMCP = false;            // a managed connector file exists

    bool operator==(const ManagedClaudeSettings&) const = default;
};

namespace BriefManagedResearchPolicy {

// Whether the program's own tool-permission hook can take effect under the
// managed settings (false when they switch hooks off or reserve them to the
// administrator), or the administrator's reason why research may not run.
// The first rule that applies decides; nothing is kept.
Result<bool, BriefManagedPolicyFailure> assess(const std::optional<QByteArray>& settings, bool managedMCP);

// Reads the managed folder (normally `ManagedAgentPaths::claudeFolder()`):
// the settings file's bytes when it exists, and whether the connector file
// exists. Split settings are refused when any entry of the split folder not
// starting with "." is named "*.json", since their merge cannot be assessed.
Result<ManagedClaudeSettings, BriefManagedPolicyFailure> readManagedFolder(const QString& folder);

} // namespace BriefManagedResearchPolicy

// The Codex brief command line that ignores the user's configuration and
// switches off every feature that could run code, browse or install, for
// `lastMessage` as the answer file; or "CODEX_UPDATE_REQUIRED" when either help
// text lacks an option it needs. A caller may insert a model choice before the
// final "-" (standard input).
Result<QStringList, BriefResearchFailure> codexIsolationArguments(const QString& execHelp, const QString& help,
                                                                  const QString& lastMessage);

// Why a Codex brief line was refused: not JSON (the parser's error), not an
// object (`badOutput`), or an item that shows a tool at work (`policy`).
struct CodexBriefEventFailure {
    std::variant<json::DecodeError, BriefError> error;

    QString description() const;
    bool operator==(const CodexBriefEventFailure&) const = default;
};

// A Codex brief run may only think, answer and report errors: any item of
// another type means the agent used a tool it was told it did not have.
Result<void, CodexBriefEventFailure> checkCodexBriefEvent(QByteArrayView line);

} // namespace tarnwick
