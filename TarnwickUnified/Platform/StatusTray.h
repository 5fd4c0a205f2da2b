#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

class QMenu;

namespace tarnwick {

// How the user reached the tray item: its primary action (a left click) or
// its context menu (a right click on a host that does not draw the menu
// itself).
enum class StatusTrayActivation { primary, context };

// The tray item on the desktop's panel: an icon with a tooltip, and a menu
// the host draws itself or the program opens when the item is clicked. Main
// thread only.
class StatusTray : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~StatusTray() override = default;

    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
    // What a screen reader names the item, where the tray has a place for it.
    virtual void setAccessibleLabel(const QString& label) = 0;
    // The menu a host reads and draws; it outlives the tray.
    virtual void setMenu(QMenu* menu) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;

Q_SIGNALS:
    // A click on the item. `at` is where the host says the click was, in the
    // desktop's coordinates; none where the host names no place, as the
    // pointer is then on the item itself.
    void activated(StatusTrayActivation how, std::optional<QPoint> at);
};

} // namespace tarnwick
