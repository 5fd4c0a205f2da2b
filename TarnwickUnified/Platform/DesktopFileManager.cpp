#include "Platform/DesktopFileManager.h"

#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace tarnwick {

namespace {

const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString interface = QStringLiteral("org.freedesktop.FileManager1");

} // namespace

DesktopFileManager::DesktopFileManager(QDBusConnection bus, FolderOpener openFolder, int timeout)
    : m_bus(std::move(bus)), m_openFolder(std::move(openFolder)), m_timeout(timeout)
{
    if (!m_openFolder)
        m_openFolder = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
}

bool DesktopFileManager::reveal(const QString& path) const
{
    const QFileInfo file(path);
    if (m_bus.isConnected()) {
        // The URI is built from the path, never pasted into it: spaces and
        // "#" or "?" in a folder name stay part of the path.
        QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeout);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return m_openFolder(QUrl::fromLocalFile(file.absolutePath()));
}

} // namespace tarnwick
