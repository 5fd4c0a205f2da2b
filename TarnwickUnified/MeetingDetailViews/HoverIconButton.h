#pragma once

#include <QAbstractButton>
#include <QString>

namespace tarnwick {

// A round, borderless 28 x 28 icon button that lights up under the pointer:
// its circle goes from 6 % to 16 % of the primary colour and its symbol from
// 65 % to full opacity. The label is its tooltip and accessible name.
class HoverIconButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 28;

    HoverIconButton(const QString& symbol, const QString& label, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    double circleOpacity() const { return underMouse() ? 0.16 : 0.06; }
    double symbolOpacity() const { return underMouse() ? 1.0 : 0.65; }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

} // namespace tarnwick
