/*
 * Derives every storage path and key name from the identity compiled into the build. The edition
 * decides in current() whether there is a namespace, and the other functions build on that answer,
 * each with its own fallback name. Paths also depend on the XDG variables or the home folder, so
 * changing what current() returns moves the data, logs and preferences together.
 */
#include "Support/AppStorageNamespace.h"

#include <QDir>

namespace tarnwick {

BuildIdentity BuildIdentity::compiled()
{
    const auto text = [](const char* value) -> std::optional<QString> {
        const QString string = QString::fromUtf8(value);
        return string.isEmpty() ? std::nullopt : std::optional(string);
    };
    // Three outcomes: an empty text gives no value, exactly "ON" gives true, and anything else,
    // such as "OFF" or "on", gives false.
    const auto flag = [](const char* value) -> std::optional<bool> {
        const QString string = QString::fromUtf8(value);
        if (string.isEmpty())
            return std::nullopt;
        return string == QLatin1String("ON");
    };
    return BuildIdentity{.edition = text(PELLMOOR_EDITION), .identifier = text(PELLMOOR_APP_ID), .localAgents = flag(PELLMOOR_LOCAL_AGENTS)};
}

namespace AppStorageNamespace {

namespace {

// An XDG base folder: the variable when it holds an absolute path, otherwise
// the default under the home folder.
QString baseFolder(const char* variable, const QString& fallback)
{
    // A relative value is ignored just like an unset one, so paths never depend on the working
    // directory.
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallback);
}

} // namespace

QString folderName(const BuildIdentity& build)
{
    return current(build).value_or(QStringLiteral("Pellmoor Calendar"));
}

std::optional<QString> current(const BuildIdentity& build)
{
    // An absent edition compares unequal as well, so it yields no namespace even when an
    // identifier is set.
    if (build.edition != QLatin1String(editionName))
        return std::nullopt;
    if (build.identifier)
        return build.identifier;
    // With the edition name "unified" this gives "local.tarnwick.unified.preview".
    return QStringLiteral("local.tarnwick.%1.preview").arg(QLatin1String(editionName));
}

QString applicationSupportRoot(const BuildIdentity& build)
{
    return baseFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QLatin1Char('/') + folderName(build);
}

QString applicationSupportPath(const QString& relativePath, const BuildIdentity& build)
{
    return applicationSupportRoot(build) + QLatin1Char('/') + relativePath;
}

QString key(const QString& key, const BuildIdentity& build)
{
    const auto space = current(build);
    // In that preview build the key "token" becomes "local.tarnwick.unified.preview.token".
    return space ? *space + QLatin1Char('.') + key : key;
}

std::optional<QString> meetingBriefsPath(const BuildIdentity& build)
{
    if (!current(build))
        return std::nullopt;
    return applicationSupportPath(QStringLiteral("MeetingBriefs"), build);
}

QString legacyLibraryPath(const BuildIdentity& build)
{
    return QDir::homePath() + QStringLiteral("/Library/") + current(build).value_or(QStringLiteral("PellmoorCalendar"));
}

QString logsPath(const BuildIdentity& build)
{
    // The fallback has no space, unlike the one in folderName, so the two cannot be swapped
    // without moving the logs of builds without a namespace.
    return baseFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + QLatin1Char('/')
         + current(build).value_or(QStringLiteral("PellmoorCalendar"));
}

QString preferencesPath(const BuildIdentity& build)
{
    return baseFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1Char('/') + folderName(build) + QStringLiteral(".json");
}

} // namespace AppStorageNamespace

} // namespace tarnwick
