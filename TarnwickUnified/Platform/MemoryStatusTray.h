#pragma once

#include "Platform/StatusTray.h"

namespace tarnwick {

// The tray item in memory: keeps what the program set, and lets a test click
// it as a host would.
class MemoryStatusTray final : public StatusTray {
    Q_OBJECT

public:
    using StatusTray::StatusTray;

    void setIcon(const QIcon& icon) override { m_icon = icon; }
    void setToolTip(const QString& text) override { m_toolTip = text; }
    void setAccessibleLabel(const QString& label) override { m_accessibleLabel = label; }
    void setMenu(QMenu* menu) override { m_menu = menu; }
    void show() override { m_shown = true; }
    void hide() override { m_shown = false; }

    // What a host's click would send.
    void click(StatusTrayActivation how, std::optional<QPoint> at) { Q_EMIT activated(how, at); }

    const QIcon& icon() const { return m_icon; }
    const QString& toolTip() const { return m_toolTip; }
    const QString& accessibleLabel() const { return m_accessibleLabel; }
    QMenu* menu() const { return m_menu; }
    bool shown() const { return m_shown; }

private:
    QIcon m_icon;
    QString m_toolTip;
    QString m_accessibleLabel;
    QMenu* m_menu = nullptr;
    bool m_shown = false;
};

} // namespace tarnwick
