/*
 * Paints a label and its value as one widget, either side by side or one above the other.
 * setFigure stores the texts and decides whether a repaint is enough or the layout must ask for
 * sizes again. Measuring and painting take their fonts from the same two helpers and share the
 * spacing constants, so a change to either moves the size hint and the drawing together.
 */
#include "SettingsViews/UsageFigureRow.h"

#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

constexpr double figureRowSpacing = 4;
constexpr double figureStackSpacing = 3;
constexpr double smallestValueScale = 0.85;

} // namespace

UsageFigureRow::UsageFigureRow(Arrangement arrangement, QWidget* parent) : QWidget(parent), m_arrangement(arrangement)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QFont UsageFigureRow::labelFont() const
{
    return m_arrangement == Arrangement::inlined ? TimelineTypeface::systemFont(11)
                                                 : TimelineTypeface::systemFont(TextStyle::caption);
}

QFont UsageFigureRow::valueFont() const
{
    return m_arrangement == Arrangement::inlined ? TimelineTypeface::systemFont(11, FontWeight::regular, true)
                                                 : TimelineTypeface::systemFont(TextStyle::caption);
}

void UsageFigureRow::setFigure(const QString& label, const QString& value, const QString& spoken, const QString& toolTip)
{
    // The accessible texts and the tooltip are compared one by one and set before the early return
    // below, because they can change while the label and value stay the same.
    if (accessibleName() != label)
        setAccessibleName(label);
    if (accessibleDescription() != spoken)
        setAccessibleDescription(spoken);
    if (this->toolTip() != toolTip)
        setToolTip(toolTip);
    if (label == m_label && value == m_value)
        return;
    const bool resized = label.size() != m_label.size() || value.size() != m_value.size();
    m_label = label;
    m_value = value;
    // The layout is asked again only when the character count of a text changes; a change of equal
    // length is just repainted.
    if (resized)
        updateGeometry();
    update();
}

QSize UsageFigureRow::sizeHint() const
{
    const QFontMetricsF labels(labelFont());
    const QFontMetricsF values(valueFont());
    if (m_arrangement == Arrangement::inlined)
        return QSize(int(std::ceil(labels.horizontalAdvance(m_label) + figureRowSpacing
                         + values.horizontalAdvance(m_value))),
            int(std::ceil(std::max(labels.height(), values.height()))));
    return QSize(int(std::ceil(std::max(labels.horizontalAdvance(m_label), values.horizontalAdvance(m_value)))),
        int(std::ceil(labels.height() + figureStackSpacing + values.height())));
}

// A minimum width of 0 lets a layout squeeze the row below its hint, and paintEvent then shrinks
// or elides the text. The height stays at the full hint.
QSize UsageFigureRow::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void UsageFigureRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area(rect());
    const QFont labels = labelFont();
    QFont values = valueFont();
    painter.setFont(labels);
    painter.setPen(SettingsStyle::secondaryText());
    if (m_arrangement == Arrangement::stacked) {
        const double labelHeight = QFontMetricsF(labels).height();
        painter.drawText(QRectF(0, 0, area.width(), labelHeight), Qt::AlignLeft | Qt::AlignTop,
            QFontMetricsF(labels).elidedText(m_label, Qt::ElideRight, area.width()));
        painter.setFont(values);
        painter.setPen(SettingsStyle::primaryText());
        painter.drawText(QRectF(0, labelHeight + figureStackSpacing, area.width(), area.height()),
            Qt::AlignLeft | Qt::AlignTop, QFontMetricsF(values).elidedText(m_value, Qt::ElideRight, area.width()));
        return;
    }
    // The label takes its width first and the value gets what is left, which can be 0.
    const double labelWidth = std::min(QFontMetricsF(labels).horizontalAdvance(m_label), area.width());
    painter.drawText(QRectF(0, 0, labelWidth, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(labels).elidedText(m_label, Qt::ElideRight, labelWidth));
    // The value shrinks before it is cut.
    const double room = std::max(0.0, area.width() - labelWidth - figureRowSpacing);
    const double wanted = QFontMetricsF(values).horizontalAdvance(m_value);
    // With room for 90 and a wanted width of 100 the font scales by 0.9 and the value fits. With a
    // wanted width of 200 the ratio is 0.45, so the scale stops at 0.85 and the elision below cuts
    // the rest. The test for a positive width keeps an empty value out of the division.
    if (wanted > room && wanted > 0)
        values.setPointSizeF(values.pointSizeF() * std::max(smallestValueScale, room / wanted));
    painter.setFont(values);
    painter.setPen(SettingsStyle::primaryText());
    painter.drawText(QRectF(area.width() - room, 0, room, area.height()), Qt::AlignRight | Qt::AlignVCenter,
        QFontMetricsF(values).elidedText(m_value, Qt::ElideRight, room));
}

} // namespace tarnwick
