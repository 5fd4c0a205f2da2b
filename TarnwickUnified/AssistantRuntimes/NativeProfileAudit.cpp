#include "AssistantRuntimes/NativeProfileAudit.h"

#include "AssistantRuntimes/BriefManagedResearchPolicy.h"
#include "AssistantRuntimes/ToolPolicyCompiler.h"
#include "Support/Digest.h"
#include "Support/FileDescriptor.h"
#include "Support/StrictUtf8.h"
#include "Support/Text.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

namespace tarnwick {

namespace {

using AuditFailure = Failure<NativeProfileAuditFailure>;

AuditFailure refuse(AgentPrepFailure failure) { return Failure{NativeProfileAuditFailure{failure}}; }

AuditFailure systemFailure(SettingsFileError::Operation operation, const QString& path, int code)
{
    return Failure{NativeProfileAuditFailure{SettingsFileError{operation, path, code}}};
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// One settings file as read: its bytes and the identity of what was read.
struct SettingsFile {
    QByteArray bytes;
    qint64 size = 0;
    timespec modified{};
};

enum class Agent { codex, claude };

// The agent's folders as the audit sees them.
struct AgentFolders {
    QString home;
    QString configuration;
    QStringList ancestors; // the real work folder, then each folder above it, "/" left out
};

// Spaces and tabs only: a carriage return stays part of the line.
QString trimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QString parentFolder(const QString& folder)
{
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

Result<QStringList, NativeProfileAuditFailure> ancestorFolders(const QString& workDirectory)
{
    std::unique_ptr<char, decltype(&std::free)> real(realpath(encoded(workDirectory).constData(), nullptr), &std::free);
    if (!real)
        return systemFailure(SettingsFileError::Operation::resolve, workDirectory, errno);
    QStringList folders;
    for (QString folder = QFile::decodeName(real.get()); folder != QLatin1String("/") && !folder.isEmpty(); folder = parentFolder(folder))
        folders.append(folder);
    return folders;
}

AgentFolders agentFolders(const ContextProfile& profile, Agent agent, const AgentEnvironmentMap& environment, QStringList ancestors)
{
    AgentFolders folders{.home = environment.value(QStringLiteral("HOME")), .configuration = {}, .ancestors = std::move(ancestors)};
    const QString variable = agent == Agent::codex ? QStringLiteral("CODEX_HOME") : QStringLiteral("CLAUDE_CONFIG_DIR");
    if (profile.runtimeHome)
        folders.configuration = *profile.runtimeHome;
    else if (environment.contains(variable))
        folders.configuration = environment.value(variable);
    else
        folders.configuration = folders.home + (agent == Agent::codex ? QStringLiteral("/.codex") : QStringLiteral("/.claude"));
    return folders;
}

QStringList auditedFiles(const ContextProfile& profile, Agent agent, const AgentFolders& folders, const std::optional<QStringList>& managedPaths)
{
    QStringList files;
    if (agent == Agent::codex) {
        files << folders.configuration + QStringLiteral("/config.toml") << folders.configuration + QStringLiteral("/requirements.toml");
        files << managedPaths.value_or(ManagedAgentPaths::codexFiles());
        for (const auto& folder : folders.ancestors)
            files << folder + QStringLiteral("/.codex/config.toml");
        if (profile.nativeProfile)
            files << folders.configuration + QLatin1Char('/') + *profile.nativeProfile + QStringLiteral(".config.toml");
        return files;
    }
    files << folders.configuration + QStringLiteral("/settings.json") << folders.home + QStringLiteral("/.claude.json");
    files << managedPaths.value_or(ManagedAgentPaths::claudeFiles());
    for (const auto& folder : folders.ancestors)
        files << folder + QStringLiteral("/.claude/settings.json") << folder + QStringLiteral("/.claude/settings.local.json")
              << folder + QStringLiteral("/.mcp.json");
    return files;
}

// Administrator and requirement files can hold rules this audit cannot
// weigh, so they are accepted only while absent.
bool isAdministratorFile(const QString& path)
{
    return path.contains(ManagedAgentPaths::claudeFolder() + QLatin1Char('/')) || path.startsWith(ManagedAgentPaths::codexFolder() + QLatin1Char('/'))
        || path.endsWith(QLatin1String("/requirements.toml"));
}

bool isRefusedShape(const struct stat& status)
{
    return !S_ISREG(status.st_mode) || status.st_size > NativeProfileAudit::settingsFileLimit;
}

// Steps 5.1 to 5.5 for one path: absent, refused, or read from the very
// descriptor whose type and size were checked. A link is never followed, not
// even one swapped in after the first look.
Result<std::optional<SettingsFile>, NativeProfileAuditFailure> readSettingsFile(const QString& path)
{
    using Operation = SettingsFileError::Operation;
    const QByteArray name = encoded(path);
    struct stat status {};
    if (lstat(name.constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::optional<SettingsFile>();
        return systemFailure(Operation::status, path, errno);
    }
    if (isRefusedShape(status))
        return refuse(AgentPrepFailure::unsafeConfiguration);
    if (isAdministratorFile(path))
        return refuse(AgentPrepFailure::unsupportedRuntime);
    // Non-blocking, so a pipe put in place meanwhile cannot hold the open.
    FileDescriptor file(open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file) {
        if (errno == ELOOP)
            return refuse(AgentPrepFailure::unsafeConfiguration);
        return systemFailure(Operation::open, path, errno);
    }
    if (fstat(file.get(), &status) != 0)
        return systemFailure(Operation::status, path, errno);
    if (isRefusedShape(status))
        return refuse(AgentPrepFailure::unsafeConfiguration);
    SettingsFile read{.bytes = {}, .size = qint64(status.st_size), .modified = status.st_mtim};
    read.bytes.resize(NativeProfileAudit::settingsFileLimit + 1);
    qint64 total = 0;
    while (total < read.bytes.size()) {
        const ssize_t count = ::read(file.get(), read.bytes.data() + total, std::size_t(read.bytes.size() - total));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return systemFailure(Operation::read, path, errno);
        if (count == 0)
            break;
        total += count;
    }
    if (total > NativeProfileAudit::settingsFileLimit)
        return refuse(AgentPrepFailure::unsafeConfiguration); // grew after it was measured
    read.bytes.truncate(total);
    return std::optional<SettingsFile>(std::move(read));
}

// Codex configuration: TOML read line by line against fixed vocabularies.
Result<void, NativeProfileAuditFailure> checkCodexFile(const QByteArray& bytes, std::set<QString>& servers)
{
    // 1. UTF-8 without any forbidden text, wherever it stands.
    static const std::array forbidden{"include", "model_provider", "base_url", "[plugins", "[apps", "[profiles", "env", "api_key", "token", "[["};
    const auto text = Text::fromStrictUtf8(bytes);
    if (!text)
        return refuse(AgentPrepFailure::unsupportedRuntime);
    for (const char* word : forbidden) {
        if (text->contains(QLatin1String(word)))
            return refuse(AgentPrepFailure::unsupportedRuntime);
    }
    // A multi-line string can hold a header line that TOML reads as text, so
    // the lines after it would be top level while read here as a section's.
    if (text->contains(QLatin1String("'''")) || text->contains(QLatin1String(R"(""")")))
        return refuse(AgentPrepFailure::unsupportedRuntime);
    // 2. Sections and keys, in reading order.
    static const QStringList sections{"features", "agents", "hooks", "memories"};
    static const QStringList featureKeys{"shell_tool", "unified_exec", "multi_agent", "skill_mcp_dependency_install", "plugins", "apps"};
    static const QStringList topLevelKeys{"model", "model_reasoning_effort", "approval_policy", "sandbox_mode", "web_search",
                                          "personality", "project_doc_max_bytes", "check_for_update_on_startup"};
    const QString serverPrefix = QStringLiteral("mcp_servers.");
    QString section;
    for (const auto& raw : text->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = trimmedBlanks(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')) || line.contains(QLatin1Char('"')))
                return refuse(AgentPrepFailure::unsupportedRuntime);
            section = line.mid(1, line.size() - 2);
            if (section.startsWith(serverPrefix)) {
                const QString server = section.mid(serverPrefix.size());
                if (server.contains(QLatin1Char('.')))
                    return refuse(AgentPrepFailure::unsupportedRuntime);
                servers.insert(server);
            } else if (!sections.contains(section) && !section.startsWith(QLatin1String("projects."))) {
                return refuse(AgentPrepFailure::unsupportedRuntime);
            }
            continue;
        }
        const QString key = trimmedBlanks(line.section(QLatin1Char('='), 0, 0));
        if (section == QLatin1String("features") && !featureKeys.contains(key))
            return refuse(AgentPrepFailure::unsupportedRuntime);
        // A hook is a command the agent runs beside the tool policy.
        if (section == QLatin1String("hooks"))
            return refuse(AgentPrepFailure::unsupportedRuntime);
        if (section.isEmpty() && !topLevelKeys.contains(key))
            return refuse(AgentPrepFailure::unsupportedRuntime);
    }
    return Success{};
}

bool isStringArray(const json::Value& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_string(); });
}

// Claude settings: one JSON object of known keys that neither widens nor
// blocks the profile's own tools.
using ToolNames = std::set<std::string, std::less<>>;

// "mcp__" + server + "__" + tool for every tool the profile's sources approve.
ToolNames profileToolNames(const ContextProfile& profile)
{
    ToolNames names;
    for (const auto& source : profile.sources) {
        for (const auto& tool : source.exactTools)
            names.insert(Text::toStd(QStringLiteral("mcp__") + source.serverID + QStringLiteral("__") + tool));
    }
    return names;
}

Result<void, NativeProfileAuditFailure> checkClaudeFile(const QByteArray& bytes, const ToolNames& profileTools, std::set<QString>& servers)
{
    // 1. One JSON object.
    const auto parsed = json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!parsed)
        return Failure{NativeProfileAuditFailure{parsed.error()}};
    if (!parsed->is_object())
        return refuse(AgentPrepFailure::unsafeConfiguration);
    // 2. Only the nine keys whose effect is known.
    static const std::set<std::string, std::less<>> allowedKeys{"permissions",       "hooks",    "model",
                                                                "mcpServers",        "includeCoAuthoredBy",
                                                                "cleanupPeriodDays", "language", "autoUpdatesChannel",
                                                                "disableAllHooks"};
    for (const auto& [key, value] : parsed->items()) {
        if (!allowedKeys.contains(key))
            return refuse(AgentPrepFailure::unsupportedRuntime);
    }
    // 3. Permissions: no grants, no permissive mode, no denial of a profile tool.
    if (const auto permissions = parsed->find("permissions"); permissions != parsed->end() && permissions->is_object()) {
        // Any entry counts: a value of another type beside a rule must not hide it.
        if (const auto allow = permissions->find("allow"); allow != permissions->end() && allow->is_array() && !allow->empty())
            return refuse(AgentPrepFailure::unsafeConfiguration);
        if (const auto mode = permissions->find("defaultMode"); mode != permissions->end() && mode->is_string()) {
            const auto& text = mode->get_ref<const std::string&>();
            if (text == "bypassPermissions" || text == "acceptEdits" || text == "auto")
                return refuse(AgentPrepFailure::unsafeConfiguration);
        }
        if (const auto deny = permissions->find("deny"); deny != permissions->end() && isStringArray(*deny)) {
            for (const auto& rule : *deny) {
                if (profileTools.contains(rule.get_ref<const std::string&>()))
                    return refuse(AgentPrepFailure::denied);
            }
        }
    }
    // A hook is a command the agent runs beside the tool policy: none at all.
    if (const auto hooks = parsed->find("hooks"); hooks != parsed->end() && !(hooks->is_object() && hooks->empty()))
        return refuse(AgentPrepFailure::unsafeConfiguration);
    // 4. Configured servers.
    if (const auto configured = parsed->find("mcpServers"); configured != parsed->end() && configured->is_object()) {
        for (const auto& [name, value] : configured->items())
            servers.insert(Text::fromStd(name));
    }
    return Success{};
}

// Texts, Booleans and lists only: these encodings cannot fail.
std::string fingerprintJSON(const json::Value& value)
{
    return json::serialize(value, json::EncodeOptions{.keyOrder = json::KeyOrder::Sorted, .slashes = json::SlashStyle::Escaped})
        .valueOr(std::string());
}

} // namespace

QString SettingsFileError::description() const
{
    static const std::array verbs{"examine", "open", "read", "resolve"};
    return QStringLiteral("Could not %1 %2: %3")
        .arg(QLatin1String(verbs[std::size_t(operation)]), path, QString::fromLocal8Bit(std::strerror(code)));
}

std::optional<AgentPrepFailure> NativeProfileAuditFailure::prepFailure() const
{
    if (const auto* failure = std::get_if<AgentPrepFailure>(&error))
        return *failure;
    return std::nullopt;
}

QString NativeProfileAuditFailure::description() const
{
    if (const auto* failure = std::get_if<AgentPrepFailure>(&error))
        return message(*failure);
    if (const auto* file = std::get_if<SettingsFileError>(&error))
        return file->description();
    return std::get<json::DecodeError>(error).description();
}

Result<QString, NativeProfileAuditFailure> NativeProfileAudit::audit(const ContextProfile& profile, const AgentEnvironmentMap& environment,
                                                                     const std::optional<QStringList>& managedPaths)
{
    // 1. An executable program and an existing work folder other than "/".
    struct stat status {};
    const bool runnable = stat(encoded(profile.executable).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && access(encoded(profile.executable).constData(), X_OK) == 0;
    struct stat work {};
    if (!runnable || profile.workDirectory == QLatin1String("/")
        || stat(encoded(profile.workDirectory).constData(), &work) != 0)
        return refuse(AgentPrepFailure::missingExecutable);

    // 2. Home, configuration folder and the folders above the real work folder.
    const Agent agent = profile.provider == PrepAssistant::codex ? Agent::codex : Agent::claude;
    auto ancestors = ancestorFolders(profile.workDirectory);
    if (!ancestors)
        return Failure{ancestors.error()};
    const AgentFolders folders = agentFolders(profile, agent, environment, std::move(*ancestors));
    // The agent resolves a relative folder from the work folder, not from here.
    if (!folders.home.startsWith(QLatin1Char('/')) || !folders.configuration.startsWith(QLatin1Char('/')))
        return refuse(AgentPrepFailure::unsafeConfiguration);

    // 3. A named Codex profile names a file beside the configuration and
    // follows "--profile" on a command line: a plain name, never an option.
    if (agent == Agent::codex && profile.nativeProfile
        && (!ToolPolicyCompiler::isSafeIdentifier(*profile.nativeProfile) || profile.nativeProfile->startsWith(QLatin1Char('-'))))
        return refuse(AgentPrepFailure::unsafeConfiguration);

    // 4. The files, and the binding that opens the fingerprint.
    json::Value parts = json::Value::array();
    for (const QString* entry : {&profile.executable, &profile.workDirectory, &profile.runtimeVersion, &profile.accountBinding,
                                 &profile.authMode, &profile.model})
        parts.push_back(Text::toStd(*entry));
    std::set<QString> servers;
    const ToolNames profileTools = profileToolNames(profile);

    // 5. Each file: absent, or examined, checked and identified.
    for (const QString& path : auditedFiles(profile, agent, folders, managedPaths)) {
        auto file = readSettingsFile(path);
        if (!file)
            return Failure{file.error()};
        if (!*file) {
            parts.push_back(Text::toStd(path + QStringLiteral(":absent")));
            continue;
        }
        const SettingsFile& read = **file;
        const auto checked = agent == Agent::codex ? checkCodexFile(read.bytes, servers) : checkClaudeFile(read.bytes, profileTools, servers);
        if (!checked)
            return Failure{checked.error()};
        const double modified = double(read.modified.tv_sec) + double(read.modified.tv_nsec) / 1e9;
        parts.push_back(Text::toStd(path + QLatin1Char(':') + QString::number(read.size) + QLatin1Char(':') + Text::shortestDecimal(modified)));
    }

    // 6. Exactly the reviewed servers are configured.
    std::set<QString> reviewed;
    for (const auto& [server, tools] : profile.reviewInventory)
        reviewed.insert(server);
    if (servers != reviewed)
        return refuse(AgentPrepFailure::bindingChanged);

    // 7. Parts, sources, inventory and the program's own modification time.
    std::string data = fingerprintJSON(parts);
    data += fingerprintJSON(json::toValue(profile.sources));
    data += fingerprintJSON(json::toValue(profile.reviewInventory));
    struct stat program {};
    if (stat(encoded(profile.executable).constData(), &program) == 0)
        data += QStringLiteral("%1.%2").arg(qint64(program.st_mtim.tv_sec)).arg(qint64(program.st_mtim.tv_nsec), 9, 10, QLatin1Char('0')).toStdString();

    // 8. The digest of it all.
    return hexDigest(sha256(QByteArray::fromStdString(data)));
}

} // namespace tarnwick
