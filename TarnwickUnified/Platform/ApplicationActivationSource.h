#pragma once

#include "Platform/SignalNotificationSource.h"

#include <QGuiApplication>

namespace tarnwick {

// Reports each time the application becomes the active one
// (`applicationStateChanged` to `Qt::ApplicationActive`). Any object with
// that signal serves, so tests need no GUI application.
template <class Application = QGuiApplication>
std::unique_ptr<SystemNotificationSource> applicationActivationSource(Application* application)
{
    return SignalNotificationSource::filtered(application, &Application::applicationStateChanged,
        [](Qt::ApplicationState state) { return state == Qt::ApplicationActive; });
}

} // namespace tarnwick
