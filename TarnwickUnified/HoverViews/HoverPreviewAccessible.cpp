/*
 * Presents the hover preview to assistive technology as a button. Once `install` has registered
 * the factory, Qt asks it for an interface by class name; press and open actions then lead to the
 * view's `open`, and other actions go to the base class.
 */
#include "HoverViews/HoverPreviewAccessible.h"

#include "HoverViews/MeetingHoverPreviewView.h"

namespace tarnwick {

namespace {

QAccessibleInterface* bubbleFactory(const QString& className, QObject* object)
{
    // The exact class name is what makes the cast below valid. Null leaves other objects to other
    // factories.
    if (className == QLatin1String(MeetingHoverPreviewView::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new HoverPreviewAccessible(static_cast<MeetingHoverPreviewView*>(object));
    return nullptr;
}

} // namespace

HoverPreviewAccessible::HoverPreviewAccessible(MeetingHoverPreviewView* view)
    : QAccessibleWidget(view, QAccessible::Button)
{
}

void HoverPreviewAccessible::install()
{
    // The static local runs its initialiser once, so repeated calls register a single factory.
    static const bool installed = [] {
        QAccessible::installFactory(bubbleFactory);
        return true;
    }();
    (void)installed;
}

MeetingHoverPreviewView* HoverPreviewAccessible::view() const
{
    return static_cast<MeetingHoverPreviewView*>(widget());
}

QStringList HoverPreviewAccessible::actionNames() const
{
    // A bubble that does not open offers neither action, and `keyBindingsForAction` likewise
    // withholds its keys.
    if (!view()->opens())
        return QAccessibleWidget::actionNames();
    return QStringList{pressAction(), openAction()} + QAccessibleWidget::actionNames();
}

void HoverPreviewAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction() || actionName == openAction()) {
        // After the reader's call returns: opening may replace the bubble,
        // and with it this interface.
        QMetaObject::invokeMethod(view(), &MeetingHoverPreviewView::open, Qt::QueuedConnection);
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList HoverPreviewAccessible::keyBindingsForAction(const QString& actionName) const
{
    if (actionName == pressAction() && view()->opens())
        return {QStringLiteral("Return"), QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

} // namespace tarnwick
