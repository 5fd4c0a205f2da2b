/*
 * Draws a speech bubble and lays out hosted content inside it. The layout setters store their
 * value and call `relayout`, which turns the expansion into a margin, places and masks the
 * content, and hands one state to two painting children, one behind the content and one in front.
 * Both rebuild the outline from that state with the function that masking and hit testing use, so
 * the three agree. As the expansion goes from 0 to 1 the margin falls from 24 to 0, and the
 * pointer and the glow around its tip disappear.
 */
#include "HoverViews/HoverGlassSurface.h"

#include "TimelineGeometry/HoverPreviewPlacement.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/WidgetOpacity.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {

// NaN needs its own case: `std::clamp` would hand it back unchanged, and it would spread into
// every coordinate computed from it.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(clamp01(alpha)));
    return color;
}

// The tip of the pointer on the body's edge.
QPointF tipPoint(const QRectF& body, double pointerX, bool pointerOnTop)
{
    // The order of min and max matters for a narrow body: from 0 to 50 the lower bound is 28 and
    // the upper 22, and the result is 22. `std::clamp` must not be called with bounds crossed like
    // that.
    const double x = std::min(std::max(pointerX, body.left() + 28), body.right() - 28);
    return {x, pointerOnTop ? body.top() : body.bottom()};
}

} // namespace

QPainterPath hoverBubblePath(bool pointerOnTop, const QRectF& rect, double pointerX, double progress)
{
    // 1. Inside the rectangle by 0.6, so strokes stay within it.
    const QRectF r = rect.adjusted(0.6, 0.6, -0.6, -0.6);
    const double p = clamp01(progress);
    const double v = 1 - p;
    const double minX = r.left(), maxX = r.right(), minY = r.top(), maxY = r.bottom();
    // 2. Corners, pointer height and the body's edge beside the pointer.
    const double radius = 12 + 6 * p;
    // The pointer's height also sets its half width at the base. At progress 1 it is 0, so the
    // three pointer curves below collapse into one point on the top edge and the path keeps the
    // same elements throughout.
    const double h = v * HoverPreviewPlacement::pointerHeight;
    const double b = minY + h;
    // 3. The tip, clear of the corners (the upper bound wins when narrow).
    const double t = std::min(std::max(pointerX, minX + 28), maxX - 28);

    // 4. Drawn with the pointer on the top edge (y grows downwards here).
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(minX + radius, b);
    path.lineTo(t - h, b);
    path.quadTo(QPointF(t - h / 2, b - 4 * v), QPointF(t - v, minY + v / 2));
    // The control point lies `v / 2` above the rectangle, but the curve passes only halfway
    // towards it from its ends at `v / 2` below, so its peak just touches `minY`.
    path.quadTo(QPointF(t, minY - v / 2), QPointF(t + v, minY + v / 2));
    path.quadTo(QPointF(t + h / 2, b - 4 * v), QPointF(t + h, b));
    path.lineTo(maxX - radius, b);
    path.quadTo(QPointF(maxX, b), QPointF(maxX, b + radius));
    path.lineTo(maxX, maxY - radius);
    path.quadTo(QPointF(maxX, maxY), QPointF(maxX - radius, maxY));
    path.lineTo(minX + radius, maxY);
    path.quadTo(QPointF(minX, maxY), QPointF(minX, maxY - radius));
    path.lineTo(minX, b + radius);
    path.quadTo(QPointF(minX, b), QPointF(minX + radius, b));
    path.closeSubpath();

    // 5. Mirrored within the rectangle for a pointer on the bottom edge.
    if (!pointerOnTop) {
        QTransform mirror;
        // Maps y to top + bottom - y, as the scale applies to a point before the translation. With
        // a rectangle from 24 to 124, the tip at 24.6 lands at 123.4.
        mirror.translate(0, rect.top() + rect.bottom());
        mirror.scale(1, -1);
        path = mirror.map(path);
        path.setFillRule(Qt::WindingFill);
    }
    return path;
}

HoverChrome::HoverChrome(bool foreground, QWidget* parent)
    : QWidget(parent)
    , m_foreground(foreground)
{
    // The rim lies over the content, so without this it would take the clicks meant for the
    // content.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void HoverChrome::setState(const State& state)
{
    m_state = state;
    update();
}

void HoverChrome::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintChrome(painter, rect(), m_state, m_foreground);
}

void HoverChrome::paintChrome(QPainter& painter, const QRectF& bounds, const State& state, bool foreground)
{
    // 1. Style, body and outline.
    const HoverAppearance s = state.style.bounded();
    // The progress is used unclamped here while the path clamps its own copy, so callers pass 0 to
    // 1. At 0.25 the body is inset by 18.
    const double inset = (1 - state.progress) * HoverGlassSurface::effectInset;
    const QRectF body = bounds.adjusted(inset, inset, -inset, -inset);
    if (body.width() <= 0 || body.height() <= 0)
        return;
    const QPainterPath outline = hoverBubblePath(state.pointerOnTop, body, state.pointerX, state.progress);
    // 2. Accessibility, glow colour and the tip.
    const bool plain = state.display.reduceTransparency || state.display.increaseContrast;
    const QColor glow = Color::fromHex(s.glowTint);
    const QPointF tip = tipPoint(body, state.pointerX, state.pointerOnTop);
    painter.setRenderHint(QPainter::Antialiasing);

    if (!foreground) {
        // 3.1. The shadow, outside the bubble only: widening faint strokes
        // of the outline moved down stand in for a blur.
        if (!plain && s.shadowOpacity > 0) {
            painter.save();
            QPainterPath outside;
            // With the odd-even rule the bubble, covered by both the rectangle and the outline,
            // counts as outside the clip. The shadow therefore cannot darken the slightly
            // translucent body.
            outside.setFillRule(Qt::OddEvenFill);
            outside.addRect(bounds);
            outside.addPath(outline);
            painter.setClipPath(outside);
            const QPainterPath shadow = outline.translated(0, s.shadowOffset);
            constexpr int rings = 6;
            painter.setBrush(Qt::NoBrush);
            for (int i = rings; i >= 1; --i) {
                // A stroke is centred on its path, so half of the width reaches outwards. With
                // spread 2 and radius 12 the widths run from 28 down to 8, reaching 14 to 4; the
                // strokes overlap near the outline, which makes the shadow densest there.
                const double width = 2 * s.shadowSpread + 2 * s.shadowRadius * i / rings;
                painter.setPen(QPen(withAlpha(Qt::black, s.shadowOpacity / rings), width));
                painter.drawPath(shadow);
            }
            // Fills the strip of the moved shape that sticks out from under the bubble because of
            // the offset.
            painter.fillPath(shadow, withAlpha(Qt::black, s.shadowOpacity));
            painter.restore();
        }
        // 3.2. The body's gradient, upper left to lower right.
        painter.save();
        painter.setClipPath(outline);
        const double opacity = plain ? 1.0 : 0.98;
        QLinearGradient gradient(body.topLeft(), body.bottomRight());
        gradient.setColorAt(0, withAlpha(Color::fromHex(u"1C2535"), opacity));
        gradient.setColorAt(0.55, withAlpha(Color::fromHex(u"151C29"), opacity));
        gradient.setColorAt(1, withAlpha(Color::fromHex(u"243146"), opacity));
        painter.fillRect(bounds, gradient);
        // 3.3. The glow under the pointer.
        if (state.progress < 1 && !plain && s.glowOpacity > 0) {
            QRadialGradient radial(tip, s.glowRadius + 18 + s.glowSpread);
            // Fades as the bubble expands and is capped: a glow opacity of 1 gives 0.75, cut to
            // 0.65, at progress 0, and 0.375 at progress 0.5.
            radial.setColorAt(0, withAlpha(glow, std::min(s.glowOpacity * 0.75 * (1 - state.progress), 0.65)));
            radial.setColorAt(1, withAlpha(glow, 0));
            painter.fillRect(bounds, radial);
        }
        // 3.4. Done.
        painter.restore();
        return;
    }

    // 4.1. The inner glow: a wide stroke whose outer half is clipped away.
    painter.save();
    painter.setClipPath(outline);
    if (!plain && s.glowOpacity > 0) {
        // Only the inner half survives the clip: spread 4 and border 1 give a stroke 9 wide, of
        // which 4.5 shows.
        painter.setPen(QPen(withAlpha(glow, s.glowOpacity), 2 * s.glowSpread + s.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
    painter.restore();
    // 4.2. The border line, stronger with increased contrast.
    const bool contrast = state.display.increaseContrast;
    const QColor border = withAlpha(Color::fromHex(u"8293AD"), contrast ? 1.0 : s.borderOpacity);
    painter.setPen(QPen(border, contrast ? std::max(s.borderWidth, 2.0) : s.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    // 4.3. The border's glow near the pointer.
    if (state.progress < 1 && !state.display.reduceTransparency && !contrast && s.glowOpacity > 0) {
        painter.save();
        QPainterPathStroker stroker;
        stroker.setWidth(s.borderWidth);
        // The stroker turns the border line into a fillable shape, so the radial gradient colours
        // the line alone and leaves the content under the rim untouched.
        painter.setClipPath(stroker.createStroke(outline));
        QRadialGradient radial(tip, s.glowRadius + 36 + s.glowSpread);
        radial.setColorAt(0, withAlpha(glow, std::min(s.glowOpacity * 1.5 * (1 - state.progress), 1.0)));
        radial.setColorAt(1, withAlpha(glow, 0));
        painter.fillRect(bounds, radial);
        painter.restore();
    }
}

// Both chrome widgets must exist before `setContent`, which restacks them and lays them out. With
// a null `content` that call returns at once, and the first layout comes from a later resize or
// setter.
HoverGlassSurface::HoverGlassSurface(QWidget* content, QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    m_chrome = new HoverChrome(false, this);
    m_rim = new HoverChrome(true, this);
    setContent(content);
}

// Setting the current content again must return early, or it would be scheduled for deletion while
// still in use. Deletion waits for the event loop, so the old content may itself be the caller.
// `setParent` hides a widget, hence the explicit `show`.
void HoverGlassSurface::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_content->show();
    }
    // Back to front: chrome, content, rim.
    m_chrome->lower();
    m_rim->raise();
    relayout();
}

// Has no visible effect while an explicit expansion progress is set, since that takes precedence.
void HoverGlassSurface::setExpanded(bool expanded)
{
    m_expanded = expanded;
    relayout();
}

void HoverGlassSurface::setExpansionProgress(std::optional<double> progress)
{
    m_expansionProgress = progress;
    relayout();
}

void HoverGlassSurface::setPointerOnTop(bool onTop)
{
    m_pointerOnTop = onTop;
    relayout();
}

// Without a size the content fills the body less the pointer's strip; with one it may reach past
// the body and is then masked.
void HoverGlassSurface::setFixedContentSize(std::optional<QSizeF> size)
{
    m_fixedContentSize = size;
    relayout();
}

void HoverGlassSurface::setStyle(const HoverAppearance& style)
{
    m_style = style;
    relayout();
}

void HoverGlassSurface::setPointerX(double x)
{
    m_pointerX = x;
    relayout();
}

void HoverGlassSurface::setDisplayOptions(const DisplayOptions& options)
{
    m_display = options;
    relayout();
}

// The alpha goes straight to the current content and is not remembered, so content set later does
// not receive it.
void HoverGlassSurface::setContentAlpha(double alpha)
{
    if (m_content)
        setWidgetOpacity(*m_content, alpha);
}

double HoverGlassSurface::clampedExpansion() const
{
    if (m_expansionProgress)
        return clamp01(*m_expansionProgress);
    return m_expanded ? 1.0 : 0.0;
}

QRectF HoverGlassSurface::body() const
{
    const double e = (1 - clampedExpansion()) * effectInset;
    return QRectF(rect()).adjusted(e, e, -e, -e);
}

QPainterPath HoverGlassSurface::outline() const
{
    return hoverBubblePath(m_pointerOnTop, body(), m_pointerX, clampedExpansion());
}

bool HoverGlassSurface::bubbleContains(QPointF point) const { return drawable() && outline().contains(point); }

bool HoverGlassSurface::drawable() const
{
    // The margins and the pointer must leave some room: collapsed, the width must exceed 48 and
    // the height 48 plus the pointer; fully expanded, any positive size will do.
    const double c = clampedExpansion();
    const double e = (1 - c) * effectInset;
    return width() > 2 * e && 2 * e + (1 - c) * HoverPreviewPlacement::pointerHeight < height();
}

void HoverGlassSurface::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void HoverGlassSurface::relayout()
{
    // 1. Expansion and margin.
    const double c = clampedExpansion();
    const double e = (1 - c) * effectInset;
    // 2. Too small: nothing shows.
    const bool show = drawable();
    m_chrome->setVisible(show);
    m_rim->setVisible(show);
    if (m_content)
        m_content->setVisible(show);
    if (!show)
        return;
    // 3. The body.
    const QRectF b = body();
    // 4. The content hangs from the top of the body, below a top pointer.
    const double u = (1 - c) * HoverPreviewPlacement::pointerHeight;
    // The pointer's strip is taken off the height for either side; the frame below moves down by
    // it only when the pointer is on top, otherwise the strip stays free at the bottom.
    const QSizeF size = m_fixedContentSize.value_or(QSizeF(b.width(), std::max(b.height() - u, 0.0)));
    const QRectF frame(e, b.top() + (m_pointerOnTop ? u : 0), size.width(), size.height());
    if (m_content) {
        m_content->setGeometry(frame.toAlignedRect());
        // 6. Content reaching past the body is cut at its rounded outline, so
        //    no square of an opaque background shows past the corners (the
        //    details grown out of the bubble fill their whole rectangle).
        if (!b.contains(frame)) {
            // A mask is in the content's own coordinates, so the outline is moved back by the
            // frame's origin.
            const QPainterPath shape = outline().translated(-frame.topLeft());
            m_content->setMask(QRegion(shape.toFillPolygon().toPolygon()));
        } else {
            // Drops a mask left from an earlier layout, which would otherwise keep cutting content
            // that now fits.
            m_content->clearMask();
        }
    }
    // 7. Chrome and rim over the whole surface.
    const HoverChrome::State state{
        .pointerX = m_pointerX, .progress = c, .pointerOnTop = m_pointerOnTop, .style = m_style, .display = m_display};
    // Both layers get the same state, so the rim's border follows the edge of the body beneath it.
    for (HoverChrome* chrome : {m_chrome, m_rim}) {
        chrome->setGeometry(rect());
        chrome->setState(state);
    }
}

} // namespace tarnwick
