#pragma once

#include <QWidget>

class QLabel;
class QSlider;

namespace tarnwick {

// A titled slider over a range of real numbers, with the value label of its
// minimum at the left and one the page sets at the right. QSlider counts in
// whole steps, so the range is divided into `step`-sized steps, or into
// hundredths where the value moves continuously.
class SettingsValueSlider final : public QWidget {
    Q_OBJECT

public:
    struct Range {
        double minimum = 0;
        double maximum = 1;
        double step = 0; // 0: continuous
    };

    // An empty label is not shown.
    SettingsValueSlider(const QString& title, Range range, const QString& minimumLabel, QWidget* parent = nullptr);

    // Shows `value`, held within the range, without announcing it.
    void setValueQuietly(double value);
    double value() const;
    void setMaximumLabel(const QString& text);
    QString maximumLabel() const;

    QSlider& slider() { return *m_slider; }

Q_SIGNALS:
    // The user moved the slider.
    void moved(double value);

private:
    double stepSize() const;

    Range m_range;
    QSlider* m_slider;
    QLabel* m_maximumLabel;
};

} // namespace tarnwick
