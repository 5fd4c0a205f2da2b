#pragma once

#include "Platform/StatusTray.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <memory>

class QMenu;

namespace tarnwick {

class NativeDBusMenu;
class StatusNotifierItemAdaptor;

// The tray item as an org.kde.StatusNotifierItem of the program's own, on a
// session bus connection and service name of its own (apart from any item
// Qt's or a platform theme's tray makes), with its menu exported beside it
// at "/MenuBar".
// While shown it registers with the StatusNotifierWatcher, again whenever a
// watcher takes the name (one that starts later or restarts). The host's
// Activate and ContextMenu come out as `activated` with the place the host
// names. Main thread.
class NativeStatusNotifierItem final : public QObject {
    Q_OBJECT

public:
    NativeStatusNotifierItem();
    ~NativeStatusNotifierItem() override;
    NativeStatusNotifierItem(const NativeStatusNotifierItem&) = delete;
    NativeStatusNotifierItem& operator=(const NativeStatusNotifierItem&) = delete;

    static const QString watcherService;

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& text);
    void setMenu(QMenu* menu);
    // Puts the item on the bus and registers it; false without a session bus.
    bool show();
    void hide();

    // Whether a watcher owns its name on the bus now.
    bool watcherPresent() const;
    const QString& serviceName() const { return m_service; }

    // What the adaptor reads.
    const QIcon& icon() const { return m_icon; }
    const QString& toolTip() const { return m_toolTip; }
    bool hasMenu() const { return m_exportedMenu != nullptr; }
    void activate(StatusTrayActivation how, QPoint at);

Q_SIGNALS:
    void activated(StatusTrayActivation how, QPoint at);
    // A watcher took its name and was asked to show the item.
    void registeredWithWatcher();

private:
    void registerWithWatcher();
    void exportMenu();

    QDBusConnection m_bus;
    QString m_service;
    StatusNotifierItemAdaptor* m_adaptor = nullptr; // owned by this object
    QDBusServiceWatcher m_watcher;
    QIcon m_icon;
    QString m_toolTip;
    QPointer<QMenu> m_menu;
    std::unique_ptr<NativeDBusMenu> m_exportedMenu;
    bool m_shown = false;
};

} // namespace tarnwick
