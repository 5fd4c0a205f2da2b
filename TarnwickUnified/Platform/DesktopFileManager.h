#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>

namespace tarnwick {

// Shows a file in the desktop's file manager: the freedesktop FileManager1
// service selects it in its folder; where no such service answers, or it
// refuses, the containing folder is opened instead. Blocking for at most
// `timeout` ms while the service answers. Main thread.
class DesktopFileManager {
public:
    // Opens a folder's location with the desktop; false when it refused.
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    static constexpr int defaultTimeout = 3000;

    // Without `openFolder`, the desktop's own opener (QDesktopServices).
    explicit DesktopFileManager(QDBusConnection bus = QDBusConnection::sessionBus(), FolderOpener openFolder = {},
        int timeout = defaultTimeout);

    // Whether the file was shown or its folder opened. A relative path is
    // taken from the working folder.
    bool reveal(const QString& path) const;

private:
    QDBusConnection m_bus;
    FolderOpener m_openFolder;
    int m_timeout;
};

} // namespace tarnwick
