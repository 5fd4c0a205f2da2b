#include "Briefs/AssistantInstallation.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <string_view>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// `relative` is the item's path below the session folder. Plain text checks:
// this runs for up to 20,000 items per scan.
bool isSessionFile(std::string_view relative, bool codexRollouts)
{
    if (!relative.ends_with(".jsonl"))
        return false;
    const auto slash = relative.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    if (name.size() == std::string_view(".jsonl").size())
        return false; // a hidden file with no stem has no extension
    if (codexRollouts)
        return name.starts_with("rollout-");
    for (std::size_t start = 0; start <= relative.size();) {
        const auto end = std::min(relative.find('/', start), relative.size());
        if (relative.substr(start, end - start) == "subagents")
            return false;
        start = end + 1;
    }
    return true;
}

fs::path localPath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

} // namespace

std::optional<qint64> countSessionFiles(const fs::path& folder, bool codexRollouts, std::stop_token stop)
{
    // 1. Nothing at the folder's path.
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error)))
        return std::nullopt;

    // 2. The enumeration, which never enters a linked folder.
    // Unreadable folders below are skipped, but the walk would take an
    // unreadable top folder for an empty one: that one has no count.
    if (fs::directory_iterator top(folder, error); error)
        return std::nullopt;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return std::nullopt;
    if (stop.stop_requested())
        return 0;

    // 3. Each item visited counts toward the limit; only regular files may be sessions.
    const std::size_t prefix = (folder / "").native().size();
    qint64 visited = 0;
    qint64 sessions = 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        if (visited >= sessionScanItemLimit)
            break;
        ++visited;
        const std::string& item = it->path().native();
        const std::string_view relative = std::string_view(item).substr(std::min(prefix, item.size()));
        // The entry's type as the folder listing gave it: no link is followed
        // and, for plain files, no further system call is made.
        std::error_code typeError;
        const bool link = it->is_symlink(typeError) || typeError;
        if (!link && isSessionFile(relative, codexRollouts) && it->is_regular_file(typeError) && !typeError)
            ++sessions;
        if (stop.stop_requested())
            break;
    }

    // 4. Too many items gives none, as does a walk cut short by an error (a
    // folder gone or swapped mid-walk, no descriptor left): its count is partial.
    if (visited >= sessionScanItemLimit || error)
        return std::nullopt;
    return sessions;
}

std::optional<QString> codexHome(const RuntimeDiscovery::Environment& environment)
{
    const auto value = environment.value(QStringLiteral("CODEX_HOME"));
    if (!value.startsWith(u'/'))
        return std::nullopt;
    return value;
}

std::optional<QString> resolveAssistantExecutable(PrepAssistant assistant, const BriefCLIExecutableLookup& lookup,
                                                  std::stop_token stop)
{
    // 1. The known folders.
    if (auto found = RuntimeDiscovery::findExecutable(assistant, lookup.home, lookup.environment, lookup.isExecutable,
            lookup.machineFolders))
        return found;
    // 2. The login shell, with the lookup the runs make.
    if (!lookup.loginShell || stop.stop_requested())
        return std::nullopt;
    const AgentInvocation invocation
        = BriefCLI::loginShellLookup(RuntimeDiscovery::programName(assistant), *lookup.loginShell, lookup.environment);
    QProcess shell;
    QProcessEnvironment environment;
    for (auto it = invocation.environment.begin(); it != invocation.environment.end(); ++it)
        environment.insert(it.key(), it.value());
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(invocation.directory.toLocalFile());
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.setStandardErrorFile(QProcess::nullDevice());
    shell.start(invocation.executable.toLocalFile(), invocation.arguments);
    if (!shell.waitForStarted(int(invocation.startupDeadline * 1000)))
        return std::nullopt;
    const QDeadlineTimer deadline(std::chrono::milliseconds(qint64(invocation.deadline * 1000)));
    while (!shell.waitForFinished(100)) {
        if (stop.stop_requested() || deadline.hasExpired()) {
            shell.kill();
            shell.waitForFinished(1000);
            return std::nullopt;
        }
    }
    // 3. Its answer, only when the runs would take it.
    const AgentProcessResult result{
        .exitCode = shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : 128,
        .output = shell.readAllStandardOutput(),
    };
    return BriefCLI::acceptedLookupAnswer(result, lookup.isExecutable);
}

std::vector<AssistantInstallation> defaultInstallationScan(const QString& home, const std::optional<QString>& codexHome,
                                                           std::stop_token stop)
{
    return defaultInstallationScan(BriefCLIExecutableLookup{.home = home}, codexHome, std::move(stop));
}

std::vector<AssistantInstallation> defaultInstallationScan(const BriefCLIExecutableLookup& lookup,
                                                           const std::optional<QString>& codexHome, std::stop_token stop)
{
    const QString& home = lookup.home;
    // 1. The Codex root.
    const QString codexRoot = codexHome.value_or(QDir(home).filePath(QStringLiteral(".codex")));

    // 2. Claude, its projects folder.
    AssistantInstallation claude{
        .writer = BriefWriter::claude,
        .path = resolveAssistantExecutable(PrepAssistant::claude, lookup, stop),
        .sessions = countSessionFiles(localPath(QDir(home).filePath(QStringLiteral(".claude/projects"))), false, stop),
    };

    // 3. Codex, its rollouts.
    AssistantInstallation codex{
        .writer = BriefWriter::codex,
        .path = resolveAssistantExecutable(PrepAssistant::codex, lookup, stop),
        .sessions = countSessionFiles(localPath(QDir(codexRoot).filePath(QStringLiteral("sessions"))), true, stop),
    };

    // 4. Claude first.
    return {std::move(claude), std::move(codex)};
}

} // namespace tarnwick
