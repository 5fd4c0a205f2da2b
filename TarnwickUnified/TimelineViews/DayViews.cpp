#include "TimelineViews/DayViews.h"

#include "TimelineViews/EmptyDayIllustration.h"
#include "TimelineViews/PaintLayer.h"
#include "TimelineViews/TimelineEffects.h"
#include "TimelineViews/TimelineSymbols.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnwick {

using TimelineEffects::withOpacity;

namespace {

QFont font(double size, FontWeight weight, bool monospacedDigits = false)
{
    return TimelineTypeface::systemFont(size, weight, monospacedDigits);
}

// Draws one line, elided at the tail to `width`; returns the drawn width.
double drawLine(QPainter& painter, const QString& text, const QFont& f, const QColor& colour, QPointF topLeft,
                double width)
{
    const QFontMetricsF m(f);
    const QString shown = m.elidedText(text, Qt::ElideRight, std::max(width, 0.0));
    painter.setFont(f);
    painter.setPen(colour);
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + m.ascent()), shown);
    return m.horizontalAdvance(shown);
}

double lineHeight(const QFont& f)
{
    return QFontMetricsF(f).height();
}

} // namespace

double semiboldTextWidth(const QString& text, double size)
{
    return QFontMetricsF(font(size, FontWeight::semibold)).horizontalAdvance(text);
}

// ---- Empty-day overview ----

QColor DayOverviewView::ink() const
{
    return appearance == Appearance::darkText ? QColor(Qt::black) : QColor(Qt::white);
}

bool DayOverviewView::usesHighContrast() const
{
    return increasedContrast || appearance == Appearance::highContrast;
}

QColor DayOverviewView::secondaryInk() const
{
    return withOpacity(ink(), usesHighContrast() ? 0.85 : 0.52);
}

double DayOverviewView::captionSize() const
{
    return std::max(std::min(0.16 * geometry.height, 11 * geometry.scale), 9.0);
}

QString DayOverviewView::statusText() const
{
    if (showsLastKnownSchedule && geometry.height < 48)
        return QStringLiteral("Saved schedule");
    return emptyDayStatusText;
}

QString DayOverviewView::todayHelpText() const
{
    return showsLastKnownSchedule ? QStringLiteral("Last-known schedule. Refresh to verify.") : emptyDayStatusText;
}

double DayOverviewView::statusFontSize() const
{
    // 1. Base size, then scaled down in proportion when too wide.
    const double base = std::max(std::min(0.23 * geometry.height, 15 * geometry.scale), 11.0);
    const double measured = semiboldTextWidth(statusText(), base);
    const double available = geometry.todayRect().width() - 1;
    double c = available >= 1 ? base * available : base;
    if (measured >= 1)
        c /= measured;
    return std::max(std::min(c, base), 11.0);
}

double DayOverviewView::fittedStatusFontSize(const QString& text, double width) const
{
    const double base = statusFontSize();
    const double measured = semiboldTextWidth(text, base);
    const double available = width - 1;
    double c = base;
    if (available >= 1)
        c = available * base;
    if (measured >= 1)
        c /= measured;
    return std::max(std::min(c, base), 11.0);
}

void DayOverviewView::paint(QPainter& painter) const
{
    const double h = geometry.height;
    const double s = geometry.scale;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    const auto column = [&](const QRectF& rect, const QString& caption, const QColor& captionColour,
                            const QString& status, double statusSize, int maxLines) {
        const QFont captionFont = font(captionSize(), FontWeight::medium);
        const QFont statusFont = font(statusSize, FontWeight::semibold);
        const QFontMetricsF sm(statusFont);
        const QRectF statusBounds =
            sm.boundingRect(QRectF(0, 0, rect.width(), 1e6), Qt::TextWordWrap, status);
        const double statusHeight = std::min(statusBounds.height(), maxLines * sm.lineSpacing());
        const double total = lineHeight(captionFont) + 5 * s + statusHeight;
        const double top = rect.top() + (rect.height() - total) / 2;
        drawLine(painter, caption, captionFont, captionColour, {rect.left(), top}, rect.width());
        painter.setFont(statusFont);
        painter.setPen(withOpacity(ink(), 0.94));
        const QRectF statusRect(rect.left(), top + lineHeight(captionFont) + 5 * s, rect.width(), statusHeight);
        if (maxLines == 1)
            drawLine(painter, status, statusFont, withOpacity(ink(), 0.94), statusRect.topLeft(), rect.width());
        else
            painter.drawText(statusRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, status);
    };

    // Today column.
    const QRectF today(geometry.todayRect().left(), 0, geometry.todayRect().width(), h);
    column(today, QStringLiteral("Today"), secondaryInk(), statusText(),
           fittedStatusFontSize(statusText(), geometry.todayRect().width()), 2);

    // Divider.
    const double dividerWidth = std::max(0.6 * s, 0.5);
    FadingDayDivider{.ink = ink()}.paint(painter,
                                         QRectF(geometry.statusWidth(), 0.2 * h, dividerWidth, 0.6 * h));

    const QRectF upRect = geometry.upNextRect();
    if (upNext) {
        const QFont captionFont = font(captionSize(), FontWeight::medium);
        const QFont rowFont = font(statusFontSize(), FontWeight::semibold);
        const QFont timeFont = font(statusFontSize(), FontWeight::semibold, true);
        const double total = lineHeight(captionFont) + 5 * s + lineHeight(rowFont);
        const double top = upRect.top() + (upRect.height() - total) / 2;
        const auto drawCard = [&](QPainter& p, const QColor* only) {
            const QColor heading = only ? *only : (hovered ? withOpacity(ink(), 0.9) : secondaryInk());
            const QColor row = only ? *only : withOpacity(ink(), hovered ? 1.0 : 0.94);
            drawLine(p, upNext->heading, captionFont, heading, {upRect.left(), top}, upRect.width());
            const double rowTop = top + lineHeight(captionFont) + 5 * s;
            const double timeWidth = QFontMetricsF(timeFont).horizontalAdvance(upNext->time);
            drawLine(p, upNext->time, timeFont, row, {upRect.left(), rowTop}, timeWidth + 1);
            const double titleLeft = upRect.left() + timeWidth + 8 * s;
            drawLine(p, upNext->title, rowFont, row, {titleLeft, rowTop}, upRect.right() - titleLeft);
        };
        if (showsGlow()) {
            // A soft shadow of the label: ink at 0.28, radius 3, no offset.
            PaintLayer glow(painter, upRect.adjusted(-8, -8, 8, 8));
            const QColor glowColour = withOpacity(ink(), 0.28);
            glow.paint([&](QPainter& p) { drawCard(p, &glowColour); });
            const double pixels = glow.image().width() / glow.rect().width();
            glow.image() = TimelineEffects::gaussianBlur(glow.image(), 1.5 * pixels, 1.5 * pixels);
            glow.composite(painter);
        }
        drawCard(painter, nullptr);
    } else {
        column(upRect, upNextHeading, secondaryInk(), upcomingEmptyStatusText,
               fittedStatusFontSize(upcomingEmptyStatusText, upRect.width()), 1);
    }
    painter.restore();
}

// ---- Back button ----

void DayBackButton::paint(QPainter& painter, const QRectF& rect) const
{
    const double side = std::min(rect.width(), rect.height());
    const QRectF circle(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (hovered) {
        painter.setBrush(withOpacity(Qt::black, 0.18));
        painter.drawEllipse(circle);
    }
    painter.setBrush(withOpacity(ink, 0.1));
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(ink, 0.16), 0.6));
    painter.drawEllipse(circle.adjusted(0.3, 0.3, -0.3, -0.3));
    // The chevron at a 12-point symbol size.
    const double scale = side / 24;
    const double glyph = 12 * std::max(scale, 0.5);
    TimelineSymbols::paint(painter, QStringLiteral("chevron.left"),
                           QRectF(rect.center().x() - glyph / 2, rect.center().y() - glyph / 2, glyph, glyph), ink);
    painter.restore();
}

// ---- Previewed-day header ----

QColor DayPreviewHeader::ink(Appearance appearance)
{
    return appearance == Appearance::darkText ? withOpacity(Qt::black, 0.88) : withOpacity(Qt::white, 0.94);
}

QString DayPreviewHeader::summaryText(const DaySummary& summary)
{
    const int count = summary.count();
    if (count == 0 && !summary.blockers.empty())
        return summary.blockers.front().title + QStringLiteral(" · All day");
    QString text = QString::number(count) + (count == 1 ? QStringLiteral(" meeting") : QStringLiteral(" meetings"));
    if (!summary.blockers.empty())
        text += QStringLiteral(" · ") + QString::number(summary.blockers.size()) + QStringLiteral(" all-day");
    return text;
}

QString DayPreviewHeader::compactSummaryText(const DaySummary& summary)
{
    if (summary.count() != 0)
        return QString::number(summary.count());
    return QString::number(summary.blockers.size());
}

double DayPreviewHeader::dayLabelFontSize(const QString& label, double width, double scale)
{
    const double preferred = 11.5 * scale;
    const double available = std::max(width - 1, 1.0);
    if (semiboldTextWidth(label, preferred) <= available)
        return preferred;
    double low = 9, high = preferred;
    for (int step = 0; step < 8; ++step) {
        const double mid = (low + high) / 2;
        if (semiboldTextWidth(label, mid) <= available)
            low = mid;
        else
            high = mid;
    }
    return low;
}

QString DayPreviewHeader::visibleSummaryText() const
{
    if (!summary)
        return {};
    const double s = geometry.scale;
    const QFont rowFont = font(9.5 * s, FontWeight::regular);
    const double room = geometry.previewContextRect().width() - 9.5 * s - 4 * s; // after the calendar symbol
    const QString full = summaryText(*summary);
    if (QFontMetricsF(rowFont).horizontalAdvance(full) <= room)
        return full;
    return compactSummaryText(*summary);
}

QString DayPreviewHeader::summaryHelpText() const
{
    if (!summary)
        return {};
    return dayLabel + QStringLiteral(" · ") + summaryText(*summary);
}

void DayPreviewHeader::paint(QPainter& painter) const
{
    const double s = geometry.scale;
    const double h = geometry.height;
    const QColor colour = ink(appearance);
    DayBackButton{.ink = colour, .hovered = backHovered}.paint(painter, geometry.backRect());
    FadingDayDivider{.ink = colour}.paint(painter, geometry.previewDividerRect());
    if (!summary)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF context = geometry.previewContextRect();
    const QFont labelFont = font(dayLabelFontSize(dayLabel, context.width(), s), FontWeight::semibold);
    const QFont rowFont = font(9.5 * s, FontWeight::regular);
    const double total = lineHeight(labelFont) + 4 * s + lineHeight(rowFont);
    const double top = (h - total) / 2;
    drawLine(painter, dayLabel, labelFont, colour, {context.left(), top}, context.width());
    const double rowTop = top + lineHeight(labelFont) + 4 * s;
    const double icon = 9.5 * s;
    const QColor rowColour = withOpacity(colour, 0.65);
    TimelineSymbols::paint(painter, QStringLiteral("calendar"),
                           QRectF(context.left(), rowTop + (lineHeight(rowFont) - icon) / 2, icon, icon), rowColour);
    drawLine(painter, visibleSummaryText(), rowFont, rowColour, {context.left() + icon + 4 * s, rowTop},
             context.width() - icon - 4 * s);
    painter.restore();
}

// ---- Empty previewed day ----

double EmptyDayPreviewView::illustrationWidth() const
{
    return std::min(0.32 * geometry.width, 180 * geometry.scale);
}

double EmptyDayPreviewView::textLeadingEdge() const
{
    return 12 * geometry.scale + geometry.backRect().right();
}

double EmptyDayPreviewView::textWidth() const
{
    return std::max(geometry.width - textLeadingEdge() - illustrationWidth() - 8 * geometry.scale, 1.0);
}

QString EmptyDayPreviewView::statusText() const
{
    return showsLastKnownSchedule ? QStringLiteral("Last-known: no meetings") : QStringLiteral("No meetings scheduled");
}

double EmptyDayPreviewView::dayLabelFontSize() const
{
    const double preferred = 15 * geometry.scale;
    const double measured = semiboldTextWidth(dayLabel, preferred);
    if (measured <= textWidth() || measured <= 0)
        return preferred;
    return std::max(preferred * textWidth() / measured, preferred * 0.8);
}

void EmptyDayPreviewView::paint(QPainter& painter) const
{
    const double s = geometry.scale;
    const double h = geometry.height;
    const QColor colour = DayPreviewHeader::ink(appearance);
    DayBackButton{.ink = colour, .hovered = backHovered}.paint(painter, geometry.backRect());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont labelFont = font(dayLabelFontSize(), FontWeight::semibold);
    const QFont statusFont = font(11 * s, FontWeight::regular);
    const QFontMetricsF sm(statusFont);
    const QRectF statusBounds = sm.boundingRect(QRectF(0, 0, textWidth(), 1e6), Qt::TextWordWrap, statusText());
    const double statusHeight = std::min(statusBounds.height(), 2 * sm.lineSpacing());
    const double total = lineHeight(labelFont) + 5 * s + statusHeight;
    const double top = (h - total) / 2;
    drawLine(painter, dayLabel, labelFont, colour, {textLeadingEdge(), top}, textWidth());
    painter.setFont(statusFont);
    painter.setPen(withOpacity(colour, 0.72));
    painter.drawText(QRectF(textLeadingEdge(), top + lineHeight(labelFont) + 5 * s, textWidth(), statusHeight),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, statusText());
    painter.translate(geometry.width - illustrationWidth(), 0);
    EmptyDayIllustration{.weekend = weekend, .ink = colour}.paint(painter, QSizeF(illustrationWidth(), h));
    painter.restore();
}

} // namespace tarnwick
