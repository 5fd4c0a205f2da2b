#include "AppShell/StockDialogLook.h"

#include "SettingsViews/SettingsStyle.h"

#include <QApplication>
#include <QColorDialog>
#include <QErrorMessage>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>

namespace tarnwick {

StockDialogLook::StockDialogLook(QObject* parent)
    : QObject(parent)
{
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    qApp->installEventFilter(this);
}

StockDialogLook::~StockDialogLook() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false); }

bool StockDialogLook::isStockDialog(const QWidget& widget)
{
    return qobject_cast<const QColorDialog*>(&widget) || qobject_cast<const QFileDialog*>(&widget)
        || qobject_cast<const QMessageBox*>(&widget) || qobject_cast<const QInputDialog*>(&widget)
        || qobject_cast<const QProgressDialog*>(&widget) || qobject_cast<const QFontDialog*>(&widget)
        || qobject_cast<const QErrorMessage*>(&widget);
}

bool StockDialogLook::eventFilter(QObject* watched, QEvent* event)
{
    // Polished once, before it first shows, when its kind is known.
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        auto& widget = static_cast<QWidget&>(*watched);
        if (widget.isWindow() && isStockDialog(widget))
            SettingsStyle::apply(widget);
    }
    return false;
}

} // namespace tarnwick
