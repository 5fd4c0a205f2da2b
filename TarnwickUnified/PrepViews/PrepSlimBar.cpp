/*
 * Measures, lays out and paints a small card whose size follows its texts. New content fixes the
 * size first, and the rectangle methods then derive each part's place from the current width and
 * height, so painting, the title's tooltip and the glyph's hover test agree on where things are.
 * Pointer moves feed one hover value between 0 and 1, from which the glyph's colour and scale are
 * computed at each paint. Hiding the bar resets that value.
 */
#include "PrepViews/PrepSlimBar.h"

#include "BriefViews/BriefReaderTokens.h"
#include "MeetingDetailViews/PanelFocusRing.h"
#include "TimelineGeometry/PrepPanelGeometry.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>

#include <cmath>

namespace tarnwick {

namespace {

constexpr int prepSlimBarGlyphMilliseconds = 160;
constexpr double prepSlimBarGlyphHoverScale = 1.2;
constexpr double prepSlimBarIconSymbolSide = 15;
constexpr double prepSlimBarGlyphSymbolSide = 12;

QColor prepSlimBarHex(int rgb, double opacity = 1)
{
    // QColor built from a QRgb ignores the alpha bits and is opaque, so the opacity is set in a
    // step of its own.
    QColor color(QRgb(rgb & 0xFFFFFF));
    color.setAlphaF(float(opacity));
    return color;
}

QColor prepSlimBarMix(const QColor& from, const QColor& to, double progress)
{
    // Alpha is mixed like the other channels, and progress is not clamped: 0 gives the first
    // colour, 1 the second, 0.5 the middle of both.
    const auto mix = [progress](float a, float b) { return a + (b - a) * float(progress); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
        mix(from.alphaF(), to.alphaF()));
}

QRectF prepSlimBarSquare(const QPointF& centre, double side)
{
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

} // namespace

PrepSlimBar::PrepSlimBar(QWidget* parent) : PrepDockedButton(parent)
{
    setObjectName(QStringLiteral("prepSlimBar"));
    m_glyphAnimation = new QVariantAnimation(this);
    m_glyphAnimation->setDuration(prepSlimBarGlyphMilliseconds);
    // This curve never overshoots, so the hover value stays within 0 and 1 as the colour mix and
    // the scale expect.
    m_glyphAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_glyphAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_glyphHover = value.toDouble();
        update();
    });
    // Gives the bar a real size before the first content arrives; otherwise m_size would still be
    // an invalid QSize.
    setContent(QString(), QString(), PrepRailStatus());
}

QFont PrepSlimBar::titleFont() { return BriefReaderTokens::readerFont(13, true, false); }

QFont PrepSlimBar::detailFont() { return BriefReaderTokens::readerFont(11, false, false); }

QString PrepSlimBar::detailLine(const QString& time, const PrepRailStatus& status)
{
    return time + QStringLiteral(" \u00b7 ") + status.text();
}

QSize PrepSlimBar::size(const QString& title, const QString& time, const PrepRailStatus& status)
{
    // Measured with the same fonts that paintEvent draws with; a font changed in one place only
    // would cut texts that should fit.
    const double titleWidth = QFontMetricsF(titleFont()).horizontalAdvance(title);
    const double detailWidth = QFontMetricsF(detailFont()).horizontalAdvance(detailLine(time, status));
    const Size bar = PrepPanelGeometry::railBarSize(titleWidth, detailWidth, maximumWidth);
    // Rounding down would take a fraction of a pixel from the text and cut a title that just fits:
    // 180.2 has to become 181.
    return QSize(int(std::ceil(bar.width)), int(std::ceil(bar.height)));
}

void PrepSlimBar::setContent(const QString& title, const QString& time, const PrepRailStatus& status)
{
    m_title = title;
    m_detail = detailLine(time, status);
    // Three arguments choose the static overload; size() without any is still QWidget's current
    // size.
    m_size = size(title, time, status);
    setFixedSize(m_size);
    setAccessibleName(QStringLiteral("Open meeting preparation for ") + title);
    setAccessibleDescription(m_detail);
    setToolTip(title + QStringLiteral(" \u00b7 ") + m_detail);
    update();
}

QRectF PrepSlimBar::iconTile() const
{
    // At a height of 52 the tile starts at y = (52 - 26) / 2 = 13.
    return QRectF(horizontalInset, (height() - iconSide) / 2, iconSide, iconSide);
}

QRectF PrepSlimBar::textColumn() const
{
    const double lines =
        QFontMetricsF(titleFont()).height() + lineSpacing + QFontMetricsF(detailFont()).height();
    // The text starts at 12 + 26 + 10 = 48. The glyph's frame starts 12 + 18 = 30 from the right
    // edge, so the two stay apart only while railBarPadding is at least 78.
    const double left = horizontalInset + iconSide + spacing;
    return QRectF(left, (height() - lines) / 2, width() - PrepPanelGeometry::railBarPadding, lines);
}

QRectF PrepSlimBar::titleLine() const
{
    const QRectF column = textColumn();
    return QRectF(column.topLeft(), QSizeF(column.width(), QFontMetricsF(titleFont()).height()));
}

QRectF PrepSlimBar::glyphRect() const
{
    // In a bar 247 wide the frame runs from x = 217 to 235. The hover test uses this whole 18 × 26
    // frame, which is larger than the symbol of 12 drawn in its centre.
    return QRectF(width() - horizontalInset - glyphFrame.width(), (height() - glyphFrame.height()) / 2,
        glyphFrame.width(), glyphFrame.height());
}

void PrepSlimBar::setReduceMotion(bool on)
{
    m_reduceMotion = on;
    // An animation under way is ended at the value it was heading for; if none is running, the
    // hover value is already at its end.
    if (on && m_glyphAnimation->state() == QAbstractAnimation::Running) {
        m_glyphAnimation->stop();
        m_glyphHover = m_expandHovered ? 1 : 0;
    }
    update();
}

void PrepSlimBar::setMaterial(const BriefReaderMaterial::Environment& environment)
{
    m_material = environment;
    update();
}

QColor PrepSlimBar::glyphColor() const
{
    return prepSlimBarMix(prepSlimBarHex(0xB4BAC6), QColor(Qt::white), m_glyphHover);
}

double PrepSlimBar::glyphScale() const
{
    // Halfway through the hover the scale is 1 + 0.2 × 0.5 = 1.1.
    return m_reduceMotion ? 1 : 1 + (prepSlimBarGlyphHoverScale - 1) * m_glyphHover;
}

QSize PrepSlimBar::sizeHint() const { return m_size; }

void PrepSlimBar::setExpandHovered(bool hovered)
{
    // Pointer moves arrive continually; without this check each one within the glyph would restart
    // the animation.
    if (hovered == m_expandHovered)
        return;
    m_expandHovered = hovered;
    const double target = hovered ? 1 : 0;
    m_glyphAnimation->stop();
    // A hidden bar has nothing to animate, so it takes the end value at once, as under reduced
    // motion.
    if (m_reduceMotion || !isVisible()) {
        m_glyphHover = target;
        update();
        return;
    }
    // Starts from the value shown now, not from 0 or 1, so a pointer that leaves at 0.4 lets the
    // glyph shrink from there without a jump.
    m_glyphAnimation->setStartValue(m_glyphHover);
    m_glyphAnimation->setEndValue(target);
    m_glyphAnimation->start();
}

void PrepSlimBar::pointerMoved(const QPointF& position) { setExpandHovered(glyphRect().contains(position)); }

void PrepSlimBar::leaveEvent(QEvent* event)
{
    // No further move inside the bar will report that the pointer left the glyph, so the hover has
    // to end here.
    setExpandHovered(false);
    PrepDockedButton::leaveEvent(event);
}

bool PrepSlimBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (titleLine().contains(help->pos())) {
            // The rectangle ties the tip to the title: once the pointer leaves that line, Qt hides
            // it and the bar's general tooltip can appear.
            QToolTip::showText(help->globalPos(), m_title, this, titleLine().toAlignedRect());
            // Handled here, so the base class does not replace this tip with the general one.
            return true;
        }
    }
    return PrepDockedButton::event(event);
}

// Each showing of the bar starts with the glyph at rest.
void PrepSlimBar::hideEvent(QHideEvent* event)
{
    // Stopped before the reset, since a running animation would write its next value over the 0.
    m_glyphAnimation->stop();
    m_expandHovered = false;
    m_glyphHover = 0;
    PrepDockedButton::hideEvent(event);
}

void PrepSlimBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath outline;
    outline.addRoundedRect(bounds, cornerRadius, cornerRadius);
    // The clip stays in force for all that follows, so the backdrop gets round corners and nothing
    // is drawn outside them.
    painter.setClipPath(outline);

    // 1. Backdrop: the dark reader's tint, never the morning one.
    painter.fillRect(bounds, brightened(BriefReaderMaterial::tint(true, BriefReaderMaterial::opaque(m_material), false)));

    // 2. The document tile.
    const QRectF tile = iconTile();
    painter.setPen(Qt::NoPen);
    painter.setBrush(brightened(prepSlimBarHex(0xA89DDD, 0.17)));
    painter.drawRoundedRect(tile, 7, 7);
    TimelineSymbols::paint(painter, QStringLiteral("doc.text"), prepSlimBarSquare(tile.center(), prepSlimBarIconSymbolSide),
        brightened(prepSlimBarHex(0xBDB4EF)));

    // 3. The title over the time and status, each cut at its end.
    const QRectF column = textColumn();
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF detailMetrics(detailFont());
    painter.setFont(titleFont());
    painter.setPen(brightened(prepSlimBarHex(0xFFFFFF, 0.94)));
    // Elided to the same column width that places the text, so a title cut short ends in an
    // ellipsis before the glyph.
    painter.drawText(titleLine(), Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(m_title, Qt::ElideRight, column.width()));
    painter.setFont(detailFont());
    painter.setPen(brightened(prepSlimBarHex(0xC0C4CE)));
    // Placed up from the column's bottom, which leaves exactly lineSpacing between the two lines.
    painter.drawText(QRectF(column.left(), column.bottom() - detailMetrics.height(), column.width(), detailMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, detailMetrics.elidedText(m_detail, Qt::ElideRight, column.width()));

    // 4. The expand glyph, grown around its centre under the pointer.
    const QRectF glyph = glyphRect();
    painter.save();
    // With the origin moved to the glyph's centre first, the scale grows it evenly on all sides;
    // without the move it would also slide away from the bar's top left corner.
    painter.translate(glyph.center());
    painter.scale(glyphScale(), glyphScale());
    TimelineSymbols::paint(painter, QStringLiteral("arrow.up.left.and.arrow.down.right"),
        prepSlimBarSquare(QPointF(0, 0), prepSlimBarGlyphSymbolSide), brightened(glyphColor()));
    // The border and the focus ring below need the unscaled coordinates back.
    painter.restore();

    // 5. The thin light border inside the edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(brightened(prepSlimBarHex(0xFFFFFF, 0.19)), 0.5));
    // A pen of 0.5 reaches 0.25 to each side of its path, so the path is moved in by 0.25 to keep
    // the clip from cutting the stroke. The radius shrinks with it, 12 to 11.75, to stay parallel
    // to the edge.
    painter.drawRoundedRect(bounds.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius - 0.25, cornerRadius - 0.25);
    PanelFocusRing::paintIfShown(painter, *this, cornerRadius);
}

} // namespace tarnwick
