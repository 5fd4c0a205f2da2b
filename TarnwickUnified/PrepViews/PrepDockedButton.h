#pragma once

#include <QAbstractButton>
#include <QColor>

namespace tarnwick {

// A control of the docked prep panel (its rail and its slim bar). The window
// that hosts the docked panel clicks and drags it from the pointer itself,
// so these buttons leave every press, move and release to their parents;
// the pointer still enters and leaves them. They take the keyboard focus,
// and Space, Return or Enter clicks them, as the accessibility press does.
// While the docked panel is emphasised everything they paint is brightened.
class PrepDockedButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PrepDockedButton(QWidget* parent = nullptr);

    double brightness() const { return m_brightness; }
    // Added to each red, green and blue component of what the button paints.
    void setBrightness(double brightness);
    QColor brightened(const QColor& color) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    // The pointer moved over the button, with or without a button held.
    virtual void pointerMoved(const QPointF&) {}

private:
    double m_brightness = 0;
};

} // namespace tarnwick
