#pragma once

#include "Platform/NativeStatusNotifierItem.h"
#include "Platform/StatusTray.h"

#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

namespace tarnwick {

// The tray item on the desktop's panel: the program's own StatusNotifierItem
// wherever a session bus runs, which a StatusNotifierWatcher shows at once or
// whenever it starts; and, on X11 while no watcher has taken the item, Qt's
// XEmbed icon for trays of that older kind, dropped once a watcher takes it.
class NativeStatusTray final : public StatusTray {
    Q_OBJECT

public:
    explicit NativeStatusTray(QObject* parent = nullptr);
    ~NativeStatusTray() override;

    void setIcon(const QIcon& icon) override;
    void setToolTip(const QString& text) override;
    void setAccessibleLabel(const QString& label) override;
    void setMenu(QMenu* menu) override;
    void show() override;
    void hide() override;

private:
    void showXEmbed();
    void labelXEmbedWindow();

    NativeStatusNotifierItem m_item;
    std::unique_ptr<QSystemTrayIcon> m_xembed;
    QIcon m_icon;
    QString m_toolTip;
    QString m_label;
    QPointer<QMenu> m_menu;
    bool m_shown = false;
};

} // namespace tarnwick
