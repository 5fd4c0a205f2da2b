#pragma once

#include <QString>
#include <QWidget>

namespace tarnwick {

// One figure of the usage page, painted, and met by screen readers as one
// element named by its label whose description is the figure spelled out.
// Inline: the label leading in the secondary colour, the value trailing,
// shrinking to 85 % of its size before it is cut. Stacked: the label above
// the value, in the caption style.
class UsageFigureRow final : public QWidget {
    Q_OBJECT

public:
    enum class Arrangement { inlined, stacked };

    explicit UsageFigureRow(Arrangement arrangement, QWidget* parent = nullptr);

    // Repaints only when something differs.
    void setFigure(const QString& label, const QString& value, const QString& spoken, const QString& toolTip);
    const QString& label() const { return m_label; }
    const QString& value() const { return m_value; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QFont valueFont() const;

    Arrangement m_arrangement;
    QString m_label;
    QString m_value;
};

} // namespace tarnwick
