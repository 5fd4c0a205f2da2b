#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace tarnwick {

// Shows a file in the desktop's file manager: the freedesktop FileManager1
// service selects it in its folder; where no such service answers within the
// time-out, or it refuses, the containing folder is opened instead. Never
// blocks: a file manager that is slow to start keeps the program responsive.
// Main thread.
class DesktopFileManager final : public QObject {
    Q_OBJECT

public:
    // Opens a folder's location with the desktop; false when it refused.
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    static constexpr int defaultTimeout = 5000;

    // Without `openFolder`, the desktop's own opener (QDesktopServices).
    explicit DesktopFileManager(QDBusConnection bus = QDBusConnection::sessionBus(), FolderOpener openFolder = {},
        int timeout = defaultTimeout, QObject* parent = nullptr);

    // Asks and returns at once; `revealed` tells the outcome. A relative path
    // is taken from the working folder.
    void reveal(const QString& path);

Q_SIGNALS:
    // Whether the file was shown or its folder opened.
    void revealed(bool shown);

private:
    void openFolder(const QString& folder);

    QDBusConnection m_bus;
    FolderOpener m_openFolder;
    int m_timeout;
};

} // namespace tarnwick
