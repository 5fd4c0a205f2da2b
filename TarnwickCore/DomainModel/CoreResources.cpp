#include "DomainModel/CoreResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace tarnwick {

namespace {

bool isPlainComponent(const QString& text)
{
    return !text.contains(u'/') && !text.contains(QStringLiteral("..")) && !text.contains(QChar(u'\0'));
}

bool isKnownFolder(const QString& folder)
{
    for (const char* known : {CoreResources::meetingPrepFolder, CoreResources::briefPromptsFolder, CoreResources::iconsFolder,
                             CoreResources::morningBriefFolder}) {
        if (folder == QLatin1String(known))
            return true;
    }
    return false;
}

} // namespace

ResourceBundle ResourceBundle::firstExisting(const QStringList& candidates)
{
    for (const auto& candidate : candidates) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
            return ResourceBundle(QDir(candidate).absolutePath());
    }
    return ResourceBundle(std::nullopt);
}

std::optional<QUrl> ResourceBundle::url(const QString& name, const QString& extension, const QString& subdirectory) const
{
    if (!m_root || name.isEmpty() || !isPlainComponent(name) || !isPlainComponent(extension))
        return std::nullopt;
    if (!subdirectory.isEmpty() && !isKnownFolder(subdirectory))
        return std::nullopt;

    QString relative = extension.isEmpty() ? name : name + u'.' + extension;
    if (!subdirectory.isEmpty())
        relative = subdirectory + u'/' + relative;
    const QFileInfo file(QDir(*m_root).filePath(relative));
    if (!file.isFile())
        return std::nullopt;
    return QUrl::fromLocalFile(file.absoluteFilePath());
}

namespace CoreResources {

QStringList searchPath()
{
    const QString name = QLatin1String(bundleName);
    QStringList candidates;
    const QString override = qEnvironmentVariable(bundleOverrideVariable);
    if (!override.isEmpty())
        candidates << override;
    if (QCoreApplication::instance()) {
        const QDir programFolder(QCoreApplication::applicationDirPath());
        candidates << programFolder.filePath(name);
        // An installed program finds its data relative to itself first, so a
        // moved installation keeps working.
        candidates << QDir::cleanPath(programFolder.filePath(QStringLiteral("../share/pellmoor-calendar/") + name));
    }
    candidates << QStringLiteral(PELLMOOR_INSTALL_PREFIX "/share/pellmoor-calendar/") + name;
    return candidates;
}

const ResourceBundle& bundle()
{
    static const ResourceBundle found = [] {
        auto bundle = ResourceBundle::firstExisting(searchPath());
        // A broken installation loses fixtures and prompt files but keeps
        // the program running: every lookup is then simply missing.
        if (!bundle.root())
            qWarning("unable to find bundle named Tarnwick_TarnwickCore");
        return bundle;
    }();
    return found;
}

std::optional<QUrl> url(const QString& name, const QString& extension, const QString& subdirectory)
{
    return bundle().url(name, extension, subdirectory);
}

} // namespace CoreResources

} // namespace tarnwick
