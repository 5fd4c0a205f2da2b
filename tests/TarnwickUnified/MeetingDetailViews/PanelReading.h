#pragma once

// Reading the panels as a user does: moving the keyboard focus with Tab,
// looking for the focus ring around a control, and listing what a screen
// reader would read.

#include "MeetingDetailViews/PanelFocusRing.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include <cstdlib>

namespace tarnwick::testing {

inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline bool activate(QWidget& window)
{
    window.show();
    window.activateWindow();
    QElapsedTimer clock;
    clock.start();
    while (QApplication::activeWindow() != &window && clock.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    settle();
    return QApplication::activeWindow() == &window;
}

// A Tab key pressed in the window, as the keyboard sends it.
inline void pressTab(QWidget& window)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &window, &release);
    settle();
}

// The share of points one pixel inside the middle thirds of the four sides
// of a control's rendering (`size` in device-independent pixels) that have
// the ring's colour.
inline double ringShare(const QImage& rendering, const QSize& size)
{
    const QImage image = rendering.convertToFormat(QImage::Format_ARGB32);
    const double ratio = image.devicePixelRatio();
    const QColor ring = PanelFocusRing::color();
    const auto matches = [&](int x, int y) {
        const QColor pixel = image.pixelColor(int(x * ratio), int(y * ratio));
        return std::abs(pixel.red() - ring.red()) <= 4 && std::abs(pixel.green() - ring.green()) <= 4
            && std::abs(pixel.blue() - ring.blue()) <= 4;
    };
    const int w = size.width();
    const int h = size.height();
    int hits = 0;
    int samples = 0;
    for (int x = w / 3; x < 2 * w / 3; ++x, samples += 2)
        hits += int(matches(x, 1)) + int(matches(x, h - 2));
    for (int y = h / 3; y < 2 * h / 3; ++y, samples += 2)
        hits += int(matches(1, y)) + int(matches(w - 2, y));
    return samples ? double(hits) / samples : 0;
}

// The same for a control as its window renders it.
inline double ringShare(QWidget& window, const QWidget& control)
{
    const QRect frame(control.mapTo(&window, QPoint(0, 0)), control.size());
    return ringShare(window.grab(frame).toImage(), control.size());
}

// A name made of nothing but symbols: a glyph that only decorates.
inline bool decorativeOnly(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (const QChar c : trimmed)
        if (c.isLetterOrNumber())
            return false;
    return true;
}

// Every name in the accessible tree under the interface.
inline void names(QAccessibleInterface* node, QStringList& into, int depth = 0)
{
    if (!node || depth > 30)
        return;
    into << node->text(QAccessible::Name);
    for (int i = 0; i < node->childCount(); ++i)
        names(node->child(i), into, depth + 1);
}

} // namespace tarnwick::testing
