/*
 * Builds the variable maps given to agent children by copying allowlisted names out of a base map,
 * so a variable nobody listed is dropped. The preparation path goes further: it first refuses a
 * base that redirects the agent, then checks the home folder, and finally overwrites the search
 * path and sets one configuration folder from the profile. The functions share no state and return
 * new maps, so call order does not matter.
 */
#include "AssistantRuntimes/AgentEnvironment.h"

#include <array>

namespace tarnwick::AgentEnvironment {

namespace {

// Each would send the agent to another account, endpoint or cloud than the
// one the user reviewed.
constexpr std::array refusedVariables{
    "OPENAI_API_KEY", "CODEX_API_KEY", "ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN",
    "OPENAI_BASE_URL", "ANTHROPIC_BASE_URL", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
    "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY",
};

constexpr std::array preparationKeepList{"HOME", "PATH", "LANG", "LC_ALL", "TMPDIR", "USER", "LOGNAME"};
// Both agents' configuration folders pass straight through here, because no profile is at hand to
// choose one.
constexpr std::array briefChildKeepList{"PATH", "HOME", "LANG", "TMPDIR", "CLAUDE_CONFIG_DIR", "CODEX_HOME", "USER"};
constexpr std::array lookupKeepList{"HOME", "PATH", "LANG", "TMPDIR"};

constexpr std::array fixedSearchFolders{"/usr/local/bin", "/usr/bin", "/bin"};

template <std::size_t N>
AgentEnvironmentMap kept(const AgentEnvironmentMap& base, const std::array<const char*, N>& names)
{
    AgentEnvironmentMap result;
    for (const char* name : names) {
        const QString key = QLatin1String(name);
        const auto found = base.constFind(key);
        // Testing for presence rather than for a value keeps a variable that is set but empty
        // distinct from one that is absent.
        if (found != base.constEnd())
            result.insert(key, found.value());
    }
    return result;
}

bool isAbsolute(const QString& part) { return part.startsWith(QLatin1Char('/')); }

} // namespace

Result<AgentEnvironmentMap, AgentPrepFailure> environment(const ContextProfile& profile, const AgentEnvironmentMap& base)
{
    // 1. No credential, endpoint, proxy or provider switch with a value.
    for (const char* name : refusedVariables) {
        // An absent name yields an empty string, so unset and empty both pass; the keep list then
        // leaves the empty one out.
        if (!base.value(QLatin1String(name)).isEmpty())
            return Failure{AgentPrepFailure::unsupportedRuntime};
    }
    // 2. Only the harmless variables, values unchanged.
    AgentEnvironmentMap result = kept(base, preparationKeepList);
    // 3. An absolute home folder, where the agent's sign-in lives.
    if (!isAbsolute(result.value(QStringLiteral("HOME"))))
        return Failure{AgentPrepFailure::unsupportedRuntime};
    // 4. The search path, the agent's own folder first.
    const auto inherited = base.constFind(QStringLiteral("PATH"));
    result.insert(QStringLiteral("PATH"), searchPath(executableFolder(profile.executable),
        inherited == base.constEnd() ? std::nullopt : std::optional<QString>(inherited.value())));
    // 5. The configuration folder the profile names, else the base's for this agent.
    const QString folderVariable = profile.provider == PrepAssistant::codex ? QStringLiteral("CODEX_HOME") : QStringLiteral("CLAUDE_CONFIG_DIR");
    // Only the chosen provider's variable is ever set; the keep list holds neither, so the other
    // agent's folder does not reach this child.
    if (profile.runtimeHome)
        result.insert(folderVariable, *profile.runtimeHome);
    else if (const auto own = base.constFind(folderVariable); own != base.constEnd())
        result.insert(folderVariable, own.value());
    // 6. The whole environment of the child.
    return result;
}

AgentEnvironmentMap filteredChildEnvironment(const AgentEnvironmentMap& base) { return kept(base, briefChildKeepList); }

AgentEnvironmentMap filteredLookupEnvironment(const AgentEnvironmentMap& base) { return kept(base, lookupKeepList); }

QString searchPath(const QString& executableFolder, const std::optional<QString>& inherited)
{
    QStringList parts;
    if (isAbsolute(executableFolder))
        parts.append(executableFolder);
    for (const char* folder : fixedSearchFolders)
        parts.append(QLatin1String(folder));
    if (inherited) {
        // With "/opt/a" as the folder, "/usr/bin::bin:/x" gives
        // "/opt/a:/usr/local/bin:/usr/bin:/bin:/usr/bin:/x".
        for (const auto& part : inherited->split(QLatin1Char(':'))) {
            if (isAbsolute(part))
                parts.append(part);
        }
    }
    return parts.join(QLatin1Char(':'));
}

QString executableFolder(const QString& executablePath)
{
    QString path = executablePath;
    // Without this, "/opt/a/" would yield "/opt/a" instead of "/opt"; the size test keeps a lone
    // "/" intact.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const auto slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    // For "/a" the text before the slash is empty, which searchPath would drop, so the root is
    // returned explicitly.
    if (slash == 0)
        return QStringLiteral("/");
    QString folder = path.left(slash);
    // Doubled separators leave a slash behind: "/opt//a" is cut to "/opt/" and then to "/opt".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace tarnwick::AgentEnvironment
