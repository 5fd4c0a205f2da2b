#include "AssistantRuntimes/ToolPolicyCompiler.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace tarnwick::ToolPolicyCompiler {

namespace {

// Switched off whatever the profile says: shell, code execution, delegation,
// plug-ins and installs, browsing, apps and computer use.
constexpr std::array fixedCodexOverrides{
    "features.shell_tool=false",
    "features.unified_exec=false",
    "features.multi_agent=false",
    "agents.enabled=false",
    "features.skill_mcp_dependency_install=false",
    "features.plugins=false",
    "web_search=\"disabled\"",
    "apps._default.enabled=false",
    "features.apps=false",
    "computer_use.default_app_access=\"deny\"",
};

constexpr std::array builtinClaudeTools{
    "Bash", "Edit", "Write", "NotebookEdit", "WebFetch", "WebSearch", "Agent", "Task", "Skill", "Computer", "Read", "Glob", "Grep",
};

// A tool whose name suggests it changes, runs or reaches out is never
// approved, whatever its reviewed description said.
constexpr std::array forbiddenToolWords{
    "send", "write", "update", "delete", "create", "exec", "shell", "sql", "browser", "computer", "record", "launch", "delegate",
};

constexpr auto allowedAuthModes = std::array{"chatgpt", "api", "claude-subscription"};

bool hasForbiddenWord(const QString& tool)
{
    const QString lower = tool.toLower();
    return std::any_of(forbiddenToolWords.begin(), forbiddenToolWords.end(),
        [&](const char* word) { return lower.contains(QLatin1String(word)); });
}

bool allSafe(const QStringList& names) { return std::all_of(names.begin(), names.end(), isSafeIdentifier); }

QString mcpToolName(const QString& server, const QString& tool) { return QStringLiteral("mcp__") + server + QStringLiteral("__") + tool; }

bool sourceIsSafe(const SourcePolicy& source, const std::map<QString, QStringList>& inventory)
{
    // 10.1 to 10.3. Names, read-only review and a schema to hold it to.
    if (!isSafeIdentifier(source.sourceID))
        return false;
    if (!isSafeIdentifier(source.serverID) || !source.reviewedReadSemantics || !source.upstreamReadOnly)
        return false;
    if (source.schemaFingerprint.isEmpty() || source.exactTools.isEmpty())
        return false;
    // 10.4. Each approved tool a plain name without a forbidden word.
    for (const auto& tool : source.exactTools) {
        if (!isSafeIdentifier(tool) || hasForbiddenWord(tool))
            return false;
    }
    // 10.5. Every approved tool among the server's reviewed ones.
    const auto entry = inventory.find(source.serverID);
    if (entry == inventory.end())
        return false;
    const QSet<QString> reviewed(entry->second.begin(), entry->second.end());
    if (!std::all_of(source.exactTools.begin(), source.exactTools.end(), [&](const QString& tool) { return reviewed.contains(tool); }))
        return false;
    if (!allSafe(entry->second))
        return false;
    // 10.6. Hosts are exact names, never a path or a pattern.
    return std::none_of(source.approvedHosts.begin(), source.approvedHosts.end(), [](const QString& host) {
        return host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('*'));
    });
}

template <class Key>
bool hasDuplicate(const std::vector<SourcePolicy>& sources, Key key)
{
    QSet<QString> seen;
    for (const auto& source : sources) {
        const QString& value = key(source);
        if (seen.contains(value))
            return true;
        seen.insert(value);
    }
    return false;
}

} // namespace

bool isSafeIdentifier(const QString& text)
{
    if (text.isEmpty() || text.size() > 100)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
    });
}

Result<CompiledToolPolicy, AgentPrepFailure> compile(const ContextProfile& profile)
{
    const auto fail = [](AgentPrepFailure failure) { return Failure{failure}; };

    // 1 to 5. A reviewed, trusted, signed-in profile of an agent.
    if (!profile.configurationScopesReviewed || !profile.trustAcknowledgedAt || profile.accountBinding.isEmpty())
        return fail(AgentPrepFailure::unsafeConfiguration);
    if (std::none_of(allowedAuthModes.begin(), allowedAuthModes.end(), [&](const char* mode) { return profile.authMode == QLatin1String(mode); }))
        return fail(AgentPrepFailure::unsafeConfiguration);
    if (profile.provider == PrepAssistant::apple)
        return fail(AgentPrepFailure::unsafeConfiguration);
    // 6. Local folders cannot be confined to reading.
    if (!profile.localContext.isEmpty())
        return fail(AgentPrepFailure::unsupportedRuntime);
    // 7 to 9. At least one source, each source and server named once.
    if (profile.sources.empty())
        return fail(AgentPrepFailure::noContext);
    if (hasDuplicate(profile.sources, [](const SourcePolicy& s) -> const QString& { return s.sourceID; })
        || hasDuplicate(profile.sources, [](const SourcePolicy& s) -> const QString& { return s.serverID; }))
        return fail(AgentPrepFailure::noContext);
    // 10. Each source read-only and reviewed.
    if (profile.reviewInventory.empty())
        return fail(AgentPrepFailure::unsafeConfiguration);
    for (const auto& source : profile.sources) {
        if (!sourceIsSafe(source, profile.reviewInventory))
            return fail(AgentPrepFailure::unsafeConfiguration);
    }

    // 1. Fixed overrides and built-in denials first.
    CompiledToolPolicy policy;
    for (const char* entry : fixedCodexOverrides)
        policy.codex.append(QLatin1String(entry));
    for (const char* tool : builtinClaudeTools)
        policy.denied.append(QLatin1String(tool));

    // 2. Every reviewed server in byte order of its name (the map's order:
    //    safe names are ASCII, so upper case comes first).
    for (const auto& [server, tools] : profile.reviewInventory) {
        if (!isSafeIdentifier(server) || !allSafe(tools))
            return fail(AgentPrepFailure::unsafeConfiguration);
        const auto match = std::find_if(profile.sources.begin(), profile.sources.end(),
            [&](const SourcePolicy& s) { return s.serverID == server; });
        const bool approved = match != profile.sources.end();
        const QString prefix = QStringLiteral("mcp_servers.") + server;
        policy.codex.append(prefix + QStringLiteral(".enabled=") + (approved ? QStringLiteral("true") : QStringLiteral("false")));
        if (approved) {
            QStringList quoted;
            for (const auto& tool : match->exactTools) {
                quoted.append(QLatin1Char('"') + tool + QLatin1Char('"'));
                policy.allowed.append(mcpToolName(server, tool));
            }
            policy.codex.append(prefix + QStringLiteral(".enabled_tools=[") + quoted.join(QLatin1Char(',')) + QLatin1Char(']'));
        }
        for (const auto& tool : tools) {
            if (!approved || !match->exactTools.contains(tool))
                policy.denied.append(mcpToolName(server, tool));
        }
    }
    // 3. The whole policy or nothing.
    return policy;
}

} // namespace tarnwick::ToolPolicyCompiler
