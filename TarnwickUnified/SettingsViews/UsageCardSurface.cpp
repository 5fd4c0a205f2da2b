/*
 * Paints the surface the usage cards share and the symbols shown on them. UsageCard draws that
 * surface in its own paint event, and child widgets in its content layout then appear on top. The
 * save and restore around the surface leave the caller's painter as it was.
 */
#include "SettingsViews/UsageCardSurface.h"

#include "TimelineViews/TimelineTypeface.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick {

namespace UsageCardSurface {

void paint(QPainter& painter, const QRectF& rect)
{
    constexpr double radius = 11;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(rect.topLeft(), rect.bottomRight());
    fill.setColorAt(0, QColor(0x25, 0x28, 0x2C));
    fill.setColorAt(1, QColor(0x20, 0x23, 0x27));
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
    // Stroked inside the shape: half a point in from the edge.
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.085), 1));
    painter.setBrush(Qt::NoBrush);
    // The pen is 1 wide and centred on its path, so the path moves in by 0.5 to keep the stroke
    // within the fill. The radius drops by the same 0.5 to follow the outer corner.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.restore();
}

} // namespace UsageCardSurface

UsageCard::UsageCard(int inset, int spacing, QWidget* parent) : QWidget(parent)
{
    m_content = new QVBoxLayout(this); // owned by the card
    m_content->setContentsMargins(inset, inset, inset, inset);
    m_content->setSpacing(spacing);
    m_content->setAlignment(Qt::AlignTop);
}

void UsageCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    UsageCardSurface::paint(painter, QRectF(rect()));
}

UsageSymbol::UsageSymbol(QString glyph, QColor tint, double size, QWidget* parent)
    : QWidget(parent)
    , m_glyph(std::move(glyph))
    , m_tint(tint)
    , m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void UsageSymbol::setGlyph(const QString& glyph)
{
    if (glyph == m_glyph)
        return;
    m_glyph = glyph;
    // The size hint depends on m_size alone, so a new glyph needs a repaint but no new layout.
    update();
}

QSize UsageSymbol::sizeHint() const
{
    // Rounded up to whole pixels: a size of 15 gives 19.5, so a side of 20.
    const int side = int(std::ceil(m_size * 1.3));
    return QSize(side, side);
}

void UsageSymbol::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(TimelineTypeface::systemFont(m_size));
    painter.setPen(m_tint);
    painter.drawText(rect(), Qt::AlignCenter, m_glyph);
}

} // namespace tarnwick
