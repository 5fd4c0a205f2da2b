/*
 * Maps a range of real numbers onto the whole positions of a QSlider and back. The constructor
 * turns the range into a count of steps, setValueQuietly() turns a value into the nearest position
 * and value() turns the position back, all through stepSize(). Slider changes are passed on as
 * moved() with the real value.
 */
#include "SettingsViews/SettingsValueSlider.h"

#include "SettingsViews/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

SettingsValueSlider::SettingsValueSlider(
    const QString& title, Range range, const QString& minimumLabel, QWidget* parent)
    : QWidget(parent), m_range(range)
{
    auto* column = new QVBoxLayout(this); // owned by the slider row
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(SettingsStyle::body(title, this));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    column->addLayout(row);
    if (!minimumLabel.isEmpty())
        row->addWidget(SettingsStyle::caption(minimumLabel, this));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setAccessibleName(title);
    m_slider->setFocusPolicy(Qt::StrongFocus);
    // Rounding matters because 0.3 / 0.1 comes out just below 3 and a plain cast would give 2. The
    // last position lands on the maximum only when the span is a whole number of steps.
    const int steps = int(std::lround((range.maximum - range.minimum) / stepSize()));
    m_slider->setRange(0, steps);
    // The arrow keys cross a continuous range in a hundred presses, not thousands.
    m_slider->setSingleStep(std::max(1, steps / 100));
    m_slider->setPageStep(std::max(1, steps / 10));
    row->addWidget(m_slider, 1);
    m_maximumLabel = SettingsStyle::caption({}, this);
    m_maximumLabel->setWordWrap(false);
    m_maximumLabel->setVisible(false);
    row->addWidget(m_maximumLabel);
    connect(m_slider, &QSlider::valueChanged, this, [this] { Q_EMIT moved(value()); });
}

double SettingsValueSlider::stepSize() const { return m_range.step > 0 ? m_range.step : 0.01; }

void SettingsValueSlider::setValueQuietly(double value)
{
    // NaN and both infinities go to the minimum; NaN would otherwise pass through clamp into
    // lround. With 1 to 5 in steps of 0.5, 3.3 gives 2.3 / 0.5 = 4.6, position 5, and value()
    // returns 3.5.
    const double held = std::isfinite(value) ? std::clamp(value, m_range.minimum, m_range.maximum) : m_range.minimum;
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(int(std::lround((held - m_range.minimum) / stepSize())));
}

double SettingsValueSlider::value() const { return m_range.minimum + m_slider->value() * stepSize(); }

void SettingsValueSlider::setMaximumLabel(const QString& text)
{
    m_maximumLabel->setText(text);
    m_maximumLabel->setVisible(!text.isEmpty());
}

QString SettingsValueSlider::maximumLabel() const { return m_maximumLabel->text(); }

} // namespace tarnwick
