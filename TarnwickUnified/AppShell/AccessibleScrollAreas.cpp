#include "AppShell/AccessibleScrollAreas.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>

namespace tarnwick {

namespace {

// Only the two classes whose interfaces Qt builds with the unchecked lookup;
// subclasses it knows better (text edits, lists, tables) never reach these
// names, since their own class name is asked for first.
QAccessibleInterface* scrollAreaFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea"))
        return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    if (!area)
        return nullptr;
    return new QAccessibleWidget(area, QAccessible::Client); // owned by Qt's accessibility cache
}

} // namespace

void AccessibleScrollAreas::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(scrollAreaFactory);
        return true;
    }();
    (void)installed;
}

} // namespace tarnwick
