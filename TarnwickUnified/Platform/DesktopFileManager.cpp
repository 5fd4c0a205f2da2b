/*
 * Turns a file path into a ShowItems call on the session bus, with opening the containing folder
 * as the way out. reveal() starts the call and returns; a watcher later emits `revealed` on
 * success or goes to openFolder() on an error reply, time-out included. openFolder() emits the
 * signal itself, so a request that runs its course reports once.
 */
#include "Platform/DesktopFileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace tarnwick {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString fileManagerInterface = QStringLiteral("org.freedesktop.FileManager1");

} // namespace

DesktopFileManager::DesktopFileManager(QDBusConnection bus, FolderOpener openFolder, int timeout, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_openFolder(std::move(openFolder)), m_timeout(timeout)
{
    if (!m_openFolder)
        m_openFolder = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
}

void DesktopFileManager::reveal(const QString& path)
{
    const QFileInfo file(path);
    if (!m_bus.isConnected()) {
        // Here `revealed` is emitted before reveal() returns, so a receiver has to be connected
        // before the call.
        openFolder(file.absolutePath());
        return;
    }
    // The URI is built from the path, never pasted into it: spaces and "#" or
    // "?" in a folder name stay part of the path.
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerInterface,
        QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    // As a child of this object the watcher dies with it, so no reply reaches a destroyed manager.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, folder = file.absolutePath()](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            if (finished->isError())
                openFolder(folder);
            else
                Q_EMIT revealed(true);
        });
}

void DesktopFileManager::openFolder(const QString& folder)
{
    Q_EMIT revealed(m_openFolder(QUrl::fromLocalFile(folder)));
}

} // namespace tarnwick
