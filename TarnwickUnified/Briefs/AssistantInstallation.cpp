#include "Briefs/AssistantInstallation.h"

#include <QDir>
#include <QFile>

#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

bool isSessionFile(const fs::path& item, bool codexRollouts)
{
    if (item.extension() != ".jsonl")
        return false;
    if (codexRollouts)
        return item.filename().string().starts_with("rollout-");
    for (const auto& component : item) {
        if (component == "subagents")
            return false;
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
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return std::nullopt;
    if (stop.stop_requested())
        return 0;

    // 3. Each item visited counts toward the limit; only regular files may be sessions.
    qint64 visited = 0;
    qint64 sessions = 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        if (visited >= sessionScanItemLimit)
            break;
        ++visited;
        const fs::path& item = it->path();
        std::error_code statusError;
        const auto status = it->symlink_status(statusError);
        if (!statusError && !fs::is_directory(status) && isSessionFile(item.lexically_relative(folder), codexRollouts)
            && fs::is_regular_file(status))
            ++sessions;
        if (stop.stop_requested())
            break;
    }

    // 4. Too many items gives none.
    if (visited >= sessionScanItemLimit)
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

std::vector<AssistantInstallation> defaultInstallationScan(const QString& home, const std::optional<QString>& codexHome,
                                                           std::stop_token stop)
{
    // 1. The Codex root.
    const QString codexRoot = codexHome.value_or(QDir(home).filePath(QStringLiteral(".codex")));

    // 2. Claude, its projects folder.
    AssistantInstallation claude{
        .writer = BriefWriter::claude,
        .path = RuntimeDiscovery::findExecutable(PrepAssistant::claude),
        .sessions = countSessionFiles(localPath(QDir(home).filePath(QStringLiteral(".claude/projects"))), false, stop),
    };

    // 3. Codex, its rollouts.
    AssistantInstallation codex{
        .writer = BriefWriter::codex,
        .path = RuntimeDiscovery::findExecutable(PrepAssistant::codex),
        .sessions = countSessionFiles(localPath(QDir(codexRoot).filePath(QStringLiteral("sessions"))), true, stop),
    };

    // 4. Claude first.
    return {std::move(claude), std::move(codex)};
}

} // namespace tarnwick
