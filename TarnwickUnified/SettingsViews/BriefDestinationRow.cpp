/*
 * Draws a push button as a settings row whose face is two labels in a layout. paintEvent() does
 * not call the base class, so the pressed tint, the chevron and the focus frame are all painted
 * here. setValue() keeps the label's text, its visibility and the accessible description in step.
 */
#include "SettingsViews/BriefDestinationRow.h"

#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace tarnwick {

namespace {

constexpr int chevronSize = 11;

} // namespace

BriefDestinationRow::BriefDestinationRow(const QString& title, const QString& value, QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this); // owned by the row
    // The margin is 11 + 12 = 23 pixels; the chevron ends 2 pixels from the edge, which leaves 10
    // between it and the value.
    row->setContentsMargins(0, 0, chevronSize + 12, 0); // the chevron is painted in the margin
    row->setSpacing(12);
    m_title = SettingsStyle::body(title, this);
    m_title->setFont(TimelineTypeface::systemFont(TextStyle::headline));
    m_title->setWordWrap(false);
    m_value = SettingsStyle::body(QString(), this);
    QPalette palette = m_value->palette();
    palette.setColor(QPalette::WindowText, SettingsStyle::secondaryText());
    m_value->setPalette(palette);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The labels are the button's face: the row takes every press.
    for (QLabel* label : {m_title, m_value})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_title);
    row->addSpacing(16);
    row->addWidget(m_value, 1);
    setValue(value);
}

QString BriefDestinationRow::value() const { return m_value->text(); }

void BriefDestinationRow::setValue(const QString& value)
{
    // An empty value at construction ends here too, as the label starts empty.
    if (m_value->text() == value)
        return;
    m_value->setText(value);
    m_value->setVisible(!value.isEmpty());
    setAccessibleDescription(value);
}

QSize BriefDestinationRow::sizeHint() const
{
    // The button has no text of its own to measure, so the layout gives the size. A height of 18
    // is raised to 24, while 30 stays 30.
    const QSize laidOut = layout()->sizeHint();
    return {laidOut.width(), std::max(24, laidOut.height())};
}

void BriefDestinationRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.fillRect(rect(), QColor(255, 255, 255, 16));
    // In a row of 300 by 24 the square starts at x 287 and y 6.5.
    const QRectF chevron(width() - chevronSize - 2, (height() - chevronSize) / 2.0, chevronSize, chevronSize);
    TimelineSymbols::paint(painter, QStringLiteral("chevron.right"), chevron, SettingsStyle::secondaryText());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace tarnwick
