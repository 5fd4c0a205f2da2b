#pragma once

#include <QObject>

class QWidget;

namespace tarnwick {

// Spin boxes, pickers and sliders take the mouse wheel only while they have
// the focus: a wheel turned to scroll a page over one the user never chose
// scrolls the page and changes no setting. Covers a widget and everything
// made inside it, now and later (pages, rows, sheets).
class WheelFocusGuard final : public QObject {
    Q_OBJECT

public:
    // Once per widget; the guard lives as long as the widget.
    static void install(QWidget& root);

    // The controls whose value a wheel turn changes.
    static bool takesWheel(const QObject& object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelFocusGuard(QWidget& root);
    void watch(QWidget& widget);
};

} // namespace tarnwick
