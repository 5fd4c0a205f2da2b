#include "Platform/NativeStatusTray.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>

namespace tarnwick {

NativeStatusTray::NativeStatusTray(QObject* parent) : StatusTray(parent)
{
    connect(&m_item, &NativeStatusNotifierItem::activated, this,
        [this](StatusTrayActivation how, QPoint at) { Q_EMIT activated(how, at); });
    // One icon on the panel: a watcher that takes the item ends the XEmbed one.
    connect(&m_item, &NativeStatusNotifierItem::registeredWithWatcher, this, [this] { m_xembed.reset(); });
}

NativeStatusTray::~NativeStatusTray()
{
    // Qt's icon refers to the menu, which outlives the tray.
    m_xembed.reset();
}

void NativeStatusTray::setIcon(const QIcon& icon)
{
    m_icon = icon;
    m_item.setIcon(icon);
    if (m_xembed)
        m_xembed->setIcon(icon);
}

void NativeStatusTray::setToolTip(const QString& text)
{
    m_toolTip = text;
    m_item.setToolTip(text);
    if (m_xembed)
        m_xembed->setToolTip(text);
}

void NativeStatusTray::setAccessibleLabel(const QString& label)
{
    // A StatusNotifierItem has no field for it; an XEmbed icon's window does.
    m_label = label;
    labelXEmbedWindow();
}

void NativeStatusTray::setMenu(QMenu* menu)
{
    m_menu = menu;
    m_item.setMenu(menu);
    if (m_xembed)
        m_xembed->setContextMenu(menu);
}

void NativeStatusTray::show()
{
    if (m_shown)
        return;
    m_shown = true;
    const bool onBus = m_item.show();
    // Qt makes an XEmbed icon when no watcher runs; with one it would make a
    // StatusNotifierItem of its own beside this one.
    if ((!onBus || !m_item.watcherPresent()) && QGuiApplication::platformName() == QLatin1String("xcb"))
        showXEmbed();
}

void NativeStatusTray::hide()
{
    m_shown = false;
    m_xembed.reset();
    m_item.hide();
}

void NativeStatusTray::showXEmbed()
{
    m_xembed = std::make_unique<QSystemTrayIcon>();
    m_xembed->setIcon(m_icon);
    m_xembed->setToolTip(m_toolTip);
    m_xembed->setContextMenu(m_menu);
    // The icon's own window had the click, so the pointer is on the icon.
    connect(m_xembed.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT activated(StatusTrayActivation::primary, std::nullopt);
    });
    m_xembed->show();
    labelXEmbedWindow();
}

void NativeStatusTray::labelXEmbedWindow()
{
    if (!m_xembed)
        return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->inherits("QSystemTrayIconSys"))
            continue;
        if (window->accessibleName() != m_label)
            window->setAccessibleName(m_label);
        if (window->windowTitle() != m_label)
            window->setWindowTitle(m_label);
    }
}

} // namespace tarnwick
