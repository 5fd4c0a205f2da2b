/*
 * Draws a brief's tag as a small rounded chip with a tooltip and an accessible name. The tag is
 * kept as given, and its display text is derived from it whenever the chip is measured or painted.
 * Measuring and painting use the same font, insets and text flags, so a change to one of them has
 * to reach both.
 */
#include "BriefViews/SourceTagChip.h"

#include "BriefViews/BriefChromeColors.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnwick {

namespace {

// The comparison is exact and case-sensitive, so "Suggestion" with a capital counts as an ordinary
// label.
bool tagIsGuidance(const QString& tag)
{
    return tag == QLatin1String("suggestion") || tag == QLatin1String("inference");
}

// Shared by heightForWidth and paintEvent so that lines wrap in the same way in both.
constexpr int sourceTagChipTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

SourceTagChip::SourceTagChip(const QString& tag, QWidget* parent) : QWidget(parent), m_tag(tag)
{
    setFont(TimelineTypeface::systemFont(TextStyle::caption2));
    setToolTip(help(tag));
    setAccessibleName(accessibleLabel(tag));
    setAccessibleDescription(help(tag));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString SourceTagChip::text(const QString& tag)
{
    if (tag == QLatin1String("suggestion"))
        return QStringLiteral("Suggested");
    if (tag == QLatin1String("inference"))
        return QStringLiteral("Generated · verify");
    return tag;
}

QString SourceTagChip::help(const QString& tag)
{
    return tagIsGuidance(tag) ? QStringLiteral("Generated guidance, not verified evidence")
                              : QStringLiteral("Context label supplied in the brief; not a verified citation");
}

QString SourceTagChip::accessibleLabel(const QString& tag) { return QStringLiteral("Brief label: ") + tag; }

int SourceTagChip::heightForWidth(int width) const
{
    const QFontMetricsF metrics(font());
    // A width smaller than the two insets would give a negative text width, so at least one pixel
    // is kept.
    const double textWidth = std::max(1, width - 2 * horizontalInset);
    const QRectF wrapped = metrics.boundingRect(QRectF(0, 0, textWidth, 1e6), sourceTagChipTextFlags, text(m_tag));
    // Text that wraps beyond maximumLines does not make the chip any taller.
    const double height = std::min(wrapped.height(), maximumLines * metrics.lineSpacing());
    // Keeps room for one line even when the text is empty, and rounds up so a height of 12.3
    // becomes 13 before the insets are added.
    return int(std::ceil(std::max(height, metrics.height()))) + 2 * verticalInset;
}

// Measures the text as one unwrapped line.
QSize SourceTagChip::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const int width = int(std::ceil(metrics.horizontalAdvance(text(m_tag)))) + 2 * horizontalInset;
    return {width, int(std::ceil(metrics.height())) + 2 * verticalInset};
}

// Leaves a single pixel for text between the insets, so a layout may squeeze the chip far below
// its one-line width.
QSize SourceTagChip::minimumSizeHint() const { return {2 * horizontalInset + 1, sizeHint().height()}; }

void SourceTagChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The quaternary fill of the desktop's hierarchy: the text colour, faint.
    painter.fillPath(shape, BriefChromeColors::withOpacity(BriefChromeColors::primary(palette()), 0.1));
    painter.setPen(BriefChromeColors::secondary(palette()));
    painter.setFont(font());
    // Text beyond the capped height is cut off at the chip's rounded outline.
    painter.setClipPath(shape);
    painter.drawText(QRectF(rect()).adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset),
                     sourceTagChipTextFlags, text(m_tag));
}

} // namespace tarnwick
