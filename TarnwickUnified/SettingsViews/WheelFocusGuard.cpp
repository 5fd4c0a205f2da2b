#include "SettingsViews/WheelFocusGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QScrollBar>
#include <QWidget>

namespace tarnwick {

namespace {

// Qt gives the focus to a control under a turning wheel when its policy
// allows that, before the control sees the wheel; clicks and Tab still focus it.
void refuseWheelFocus(QWidget& widget)
{
    if (WheelFocusGuard::takesWheel(widget) && widget.focusPolicy() == Qt::WheelFocus)
        widget.setFocusPolicy(Qt::StrongFocus);
}

} // namespace

bool WheelFocusGuard::takesWheel(const QObject& object)
{
    if (qobject_cast<const QAbstractSpinBox*>(&object) || qobject_cast<const QComboBox*>(&object))
        return true;
    // A scroll bar's wheel is the page's own scrolling.
    return qobject_cast<const QAbstractSlider*>(&object) && !qobject_cast<const QScrollBar*>(&object);
}

void WheelFocusGuard::install(QWidget& root)
{
    if (root.findChild<WheelFocusGuard*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new WheelFocusGuard(root); // owned by the root
}

WheelFocusGuard::WheelFocusGuard(QWidget& root)
    : QObject(&root)
{
    watch(root);
}

void WheelFocusGuard::watch(QWidget& widget)
{
    widget.installEventFilter(this);
    refuseWheelFocus(widget);
    for (QObject* child : widget.children()) {
        if (child->isWidgetType())
            watch(static_cast<QWidget&>(*child));
    }
}

bool WheelFocusGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        // A widget under construction is not yet a spin box: its kind is
        // known from its polish on.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child && child->isWidgetType())
            watch(static_cast<QWidget&>(*child));
        break;
    }
    case QEvent::Polish:
        refuseWheelFocus(static_cast<QWidget&>(*watched));
        break;
    case QEvent::Wheel:
        // Ignored and handled: Qt hands the wheel on to the parents, so the
        // page around the control scrolls.
        if (takesWheel(*watched) && !static_cast<QWidget*>(watched)->hasFocus()) {
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace tarnwick
