#pragma once

#include "Windows/DisplayArea.h"

#include <QCoreApplication>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace tarnwick::testing {

// One turn of the event loop: queued signals and posted events run.
inline void turn()
{
    QCoreApplication::processEvents();
}

// Whether the window is on screen yet.
inline bool exposed(QWidget& window)
{
    return window.windowHandle() && window.windowHandle()->isExposed();
}

// A display with its whole area and the part its panels leave free.
inline DisplayArea display(QString name, QRect geometry, QRect available)
{
    return {.name = std::move(name), .geometry = geometry, .available = available};
}

} // namespace tarnwick::testing
