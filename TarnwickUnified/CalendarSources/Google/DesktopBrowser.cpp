/*
 * Hands a URL to the desktop through Qt, but only when a QGuiApplication is running.
 */
#include "CalendarSources/Google/DesktopBrowser.h"

#include <QDesktopServices>
#include <QGuiApplication>

namespace tarnwick {

bool openInDesktopBrowser(const QUrl& url)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace tarnwick
