#include "AssistantRuntimes/BriefManagedResearchPolicy.h"

#include "MeetingBriefs/BriefResearch.h"
#include "Support/FileDescriptor.h"
#include "Support/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <array>
#include <memory>
#include <string_view>

namespace tarnwick {

namespace {

Failure<BriefManagedPolicyFailure> refuse(const char* reason)
{
    return Failure{BriefManagedPolicyFailure{QString::fromUtf8(reason)}};
}

// The only managed variable this adapter has reviewed: it quietens the
// agent's own telemetry and changes nothing the research relies on.
bool environmentIsReviewed(const json::Value& env)
{
    if (!env.is_object())
        return false;
    for (const auto& [name, value] : env.items()) {
        if (name != "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC" || !value.is_string())
            return false;
        const auto count = Text::graphemeCount(Text::fromStd(value.get_ref<const std::string&>()));
        if (count == 0 || count > 32)
            return false;
    }
    return true;
}

bool enablesAPlugin(const json::Value& plugins)
{
    if (!plugins.is_object())
        return false;
    bool anyEnabled = false;
    for (const auto& [name, value] : plugins.items()) {
        if (!value.is_boolean())
            return false; // not a map of switches: another form, which passes
        anyEnabled = anyEnabled || value.get<bool>();
    }
    return anyEnabled;
}

// A rule passes when the tool it names is denied anyway, or it grants exactly
// one of the research tools or the two tools that only wait for them.
bool allowRuleIsCovered(const QString& rule, const QStringList& denied, const QStringList& approved)
{
    const QString tool = rule.section(QLatin1Char('('), 0, 0);
    return denied.contains(tool) || approved.contains(rule) || rule == QLatin1String("ToolSearch")
        || rule == QLatin1String("WaitForMcpServers");
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// True when the split folder holds an entry not starting with "." whose name
// ends in ".json"; none when it cannot be listed.
std::optional<bool> holdsSplitSettings(const QString& folder)
{
    const std::unique_ptr<DIR, DirCloser> dir(opendir(QFile::encodeName(folder).constData()));
    if (!dir)
        return std::nullopt;
    for (;;) {
        errno = 0; // readdir reports a failure only through errno
        const dirent* entry = readdir(dir.get());
        if (!entry)
            break;
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(QLatin1Char('.')))
            continue;
        if (QFileInfo(name).suffix() == QLatin1String("json"))
            return true;
    }
    if (errno != 0)
        return std::nullopt;
    return false;
}

// The whole of a regular file; none for anything else. Opened without
// waiting, so a pipe put in its place cannot hold the read, and a device is
// never read without end.
std::optional<QByteArray> readRegularFile(const QString& path)
{
    const FileDescriptor descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (!descriptor || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    QFile file;
    if (!file.open(descriptor.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

QString BriefManagedPolicyFailure::description() const
{
    return QStringLiteral("Claude research policy: ") + reason;
}

Result<bool, BriefManagedPolicyFailure> BriefManagedResearchPolicy::assess(const std::optional<QByteArray>& settings, bool managedMCP)
{
    // 1. A managed connector file decides the connectors for us.
    if (managedMCP)
        return refuse("Managed MCP configuration controls available connectors. Ask your administrator to review this integration.");
    // 2. No managed settings at all.
    if (!settings)
        return true;
    // 3. Settings that are not one JSON object.
    const auto parsed = json::parse(std::string_view(settings->constData(), std::size_t(settings->size())));
    if (!parsed || !parsed->is_object())
        return refuse("Managed settings are unreadable or invalid JSON. Ask your administrator to check them.");
    const json::Value& root = *parsed;
    const auto isTrue = [&](const char* key) {
        const auto it = root.find(key);
        return it != root.end() && it->is_boolean() && it->get<bool>();
    };
    // 4. Managed-only permission rules would drop the exact read rules.
    if (isTrue("allowManagedPermissionRulesOnly"))
        return refuse("Managed-only permission rules prevent the app's exact read restrictions. Administrator review is required.");
    // 5. Connectors switched off by the organisation.
    if (isTrue("disableClaudeAiConnectors"))
        return refuse("Your organization disables Claude.ai connectors. Use a calendar-only brief or contact your administrator.");
    // 6. Members that run or route code, whatever their value.
    for (const char* member : {"policyHelper", "managedMcpServers", "mods", "apiKeyHelper"}) {
        if (root.contains(member))
            return Failure{BriefManagedPolicyFailure{QStringLiteral("Managed ") + QString::fromLatin1(member)
                                                     + QStringLiteral(" requires administrator review before this adapter can run.")}};
    }
    // 7. The environment may only quieten nonessential traffic.
    if (const auto env = root.find("env"); env != root.end() && !environmentIsReviewed(*env))
        return refuse("Managed environment includes unreviewed settings. This adapter currently supports only nonessential-traffic "
                      "suppression; administrator review is required for other variables.");
    // 8. An enabled plugin may run code of its own.
    if (const auto plugins = root.find("enabledPlugins"); plugins != root.end() && enablesAPlugin(*plugins))
        return refuse("Managed plugins may execute custom code. Administrator review is required for this adapter.");
    // 9. Hooks: switched off entirely, or none of the administrator's own.
    const bool hooksOff = isTrue("disableAllHooks");
    if (!hooksOff) {
        const auto hooks = root.find("hooks");
        if (hooks != root.end() && hooks->is_object() && !hooks->empty())
            return refuse("Managed hooks are preserved but cannot be assessed by this adapter. Administrator review is required.");
    }
    // 10. Allow rules within the research policy.
    const auto permissions = root.find("permissions");
    if (permissions != root.end() && permissions->is_object()) {
        if (const auto allow = permissions->find("allow"); allow != permissions->end()) {
            const bool strings = allow->is_array() && std::all_of(allow->begin(), allow->end(), [](const auto& v) { return v.is_string(); });
            if (!strings)
                return refuse("Managed allow rules have an unsupported format. Administrator review is required.");
            const QStringList denied = BriefResearch::deniedBuiltins();
            const QStringList approved = BriefResearch::allowedTools();
            for (const auto& rule : *allow) {
                if (!allowRuleIsCovered(Text::fromStd(rule.get_ref<const std::string&>()), denied, approved))
                    return refuse("Managed allow rules grant tools beyond this app's read policy. Ask your administrator to review the "
                                  "research integration.");
            }
        }
    }
    // 11. Hooks off: the program's hook would not run.
    if (hooksOff)
        return false;
    // 12. Managed hooks only: the program's hook would be ignored.
    if (const auto only = root.find("allowManagedHooksOnly"); only != root.end() && only->is_boolean())
        return !only->get<bool>();
    return true;
}

Result<ManagedClaudeSettings, BriefManagedPolicyFailure> BriefManagedResearchPolicy::readManagedFolder(const QString& folder)
{
    const QDir managed(folder);
    ManagedClaudeSettings found;
    if (const QString path = managed.filePath(ManagedAgentPaths::claudeSettingsName()); QFileInfo::exists(path)) {
        auto settings = readRegularFile(path);
        if (!settings)
            return refuse("Cannot read Claude managed settings. Ask your administrator to check file access.");
        found.settings = std::move(*settings);
    }
    if (const QString split = managed.filePath(ManagedAgentPaths::claudeSettingsFolderName()); QFileInfo::exists(split)) {
        if (holdsSplitSettings(split).value_or(true))
            return refuse("Claude uses split managed settings. This adapter cannot assess them; ask your administrator to review "
                          "compatibility.");
    }
    found.managedMCP = QFileInfo::exists(managed.filePath(ManagedAgentPaths::claudeMCPName()));
    return found;
}

Result<QStringList, BriefResearchFailure> codexIsolationArguments(const QString& execHelp, const QString& help, const QString& lastMessage)
{
    // 1. Every option the isolated run passes must be known to this Codex.
    static const std::array execOptions{"--ignore-user-config", "--ephemeral", "--sandbox", "--output-last-message",
                                        "--strict-config", "--json", "--skip-git-repo-check"};
    static const std::array topOptions{"--no-daemon", "--ask-for-approval"};
    const bool known = std::all_of(execOptions.begin(), execOptions.end(), [&](const char* o) { return execHelp.contains(QLatin1String(o)); })
        && std::all_of(topOptions.begin(), topOptions.end(), [&](const char* o) { return help.contains(QLatin1String(o)); });
    if (!known)
        return Failure{BriefResearchFailure{
            .code = QStringLiteral("CODEX_UPDATE_REQUIRED"),
            .stage = QStringLiteral("preflight"),
            .summary = QStringLiteral("Update Codex CLI to a version supporting isolated calendar preparation, then check connection again."),
            .counts = {},
        }};
    // 2. Fixed options, the thirteen feature switches, then standard input.
    QStringList arguments{QStringLiteral("--no-daemon"),        QStringLiteral("--ask-for-approval"),
                          QStringLiteral("never"),              QStringLiteral("--strict-config"),
                          QStringLiteral("exec"),               QStringLiteral("--ignore-user-config"),
                          QStringLiteral("--ephemeral"),        QStringLiteral("--json"),
                          QStringLiteral("--sandbox"),          QStringLiteral("read-only"),
                          QStringLiteral("--skip-git-repo-check"), QStringLiteral("--output-last-message"),
                          lastMessage};
    static const std::array overrides{
        "features.shell_tool=false",     "features.unified_exec=false",
        "features.multi_agent=false",    "features.computer_use=false",
        "features.apps=false",           "features.plugins=false",
        "features.hooks=false",          "features.memories=false",
        "features.skill_mcp_dependency_install=false", "features.skill_search=false",
        "features.skip_host_skill_discovery=true",     "project_doc_max_bytes=0",
        R"(web_search="disabled")",
    };
    for (const char* entry : overrides)
        arguments << QStringLiteral("-c") << QString::fromLatin1(entry);
    arguments << QStringLiteral("-");
    return arguments;
}

QString CodexBriefEventFailure::description() const
{
    if (const auto* decode = std::get_if<json::DecodeError>(&error))
        return decode->description();
    return errorDescription(std::get<BriefError>(error));
}

Result<void, CodexBriefEventFailure> checkCodexBriefEvent(QByteArrayView line)
{
    // 1. JSON, or the parser's own error.
    const auto parsed = json::parse(std::string_view(line.data(), std::size_t(line.size())));
    if (!parsed)
        return Failure{CodexBriefEventFailure{parsed.error()}};
    // 2. One object per line.
    if (!parsed->is_object())
        return Failure{CodexBriefEventFailure{BriefError::badOutput}};
    // 3. Items may only answer, reason or report an error.
    const auto item = parsed->find("item");
    if (item == parsed->end() || !item->is_object())
        return Success{};
    const auto type = item->find("type");
    if (type == item->end() || !type->is_string())
        return Success{};
    const auto& name = type->get_ref<const std::string&>();
    if (name == "agent_message" || name == "reasoning" || name == "error")
        return Success{};
    return Failure{CodexBriefEventFailure{BriefError::policy}};
}

} // namespace tarnwick
