/*
 * Supplies the colours, label helpers and hand-painted widgets that give the surface its look. The
 * free functions adjust a label or sheet through its palette and text settings, while the widgets
 * draw themselves with QPainter, except a wrapping label without extra spacing, which QLabel
 * draws. Measuring and painting go in pairs: a change to padding, spacing or margins in a size
 * method needs the same change in its paintEvent. Label heights and rule images are kept for
 * reuse, so anything new they come to depend on must join the key or clear the store.
 */
#include "PrepViews/MorningSurfaceStyle.h"

#include "MeetingDetailViews/PanelFocusRing.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace MorningSurfaceStyle {

QColor ink() { return Color::fromHex(u"B3BECD"); }
QColor accent() { return Color::fromHex(u"E6C76F"); }
QColor rule() { return QColor::fromRgbF(1, 1, 1, 0.08f); }
QColor foreground() { return Color::fromHex(u"E8ECF2"); }
QColor failure() { return Color::fromHex(u"FF9F0A"); }
QColor laterPriority() { return Color::fromHex(u"9CACD4"); }

void setColor(QWidget& widget, const QColor& color)
{
    // Works on a copy of the widget's palette, so its other roles survive. Without a group
    // argument setColor writes the active, inactive and disabled groups alike, so a disabled label
    // keeps this colour. MorningSymbolButton reads ButtonText from here.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

QLabel* label(const QString& text, const QColor& color, QWidget* parent, bool wrap)
{
    // Only a wrapping text needs a height that follows its width, so a single line stays a plain
    // QLabel and keeps no measurements.
    QLabel* shown = wrap ? new MorningWrappingLabel(parent) : new QLabel(parent); // owned by parent
    shown->setTextFormat(Qt::PlainText);
    shown->setText(text);
    shown->setWordWrap(wrap);
    setColor(*shown, color);
    return shown;
}

QLabel* spacedLabel(const QString& text, const QColor& color, QWidget* parent)
{
    auto* shown = new MorningWrappingLabel(parent); // owned by parent
    shown->setTextFormat(Qt::PlainText);
    shown->setText(text);
    shown->setWordWrap(true);
    shown->setLineSpacing(MorningWrappingLabel::bodyLineSpacing);
    setColor(*shown, color);
    return shown;
}

void setText(QLabel& label, const QString& text)
{
    if (label.text() != text)
        label.setText(text);
}

void applySheetPalette(QWidget& sheet)
{
    QPalette palette = sheet.palette();
    const QColor background = QColor(0x1E, 0x22, 0x2C);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::WindowText, foreground());
    palette.setColor(QPalette::Text, foreground());
    palette.setColor(QPalette::ButtonText, foreground());
    palette.setColor(QPalette::PlaceholderText, ink());
    palette.setColor(QPalette::Link, accent());
    sheet.setPalette(palette);
    // A child widget paints its Window colour only with auto-fill on; without it the background
    // set above would not show.
    sheet.setAutoFillBackground(true);
}

void makeSelectable(QLabel& label)
{
    label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Comes after the interaction flags because QLabel picks a focus policy of its own when they
    // change; set earlier, this one would be overwritten and the Tab key could skip the text.
    label.setFocusPolicy(Qt::StrongFocus);
}

} // namespace MorningSurfaceStyle

// The length counts only for a vertical rule, where a positive value fixes the height and 0 lets
// the rule stretch with its row. A horizontal rule ignores it and takes the width it is given.
MorningHairline::MorningHairline(Qt::Orientation orientation, QWidget* parent, int length)
    : QWidget(parent)
    , m_orientation(orientation)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        if (length > 0)
            setFixedHeight(length);
        else
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void MorningWrappingLabel::setLineSpacing(double spacing)
{
    // A negative spacing counts as 0, which hands measuring and drawing back to QLabel.
    spacing = std::max(spacing, 0.0);
    if (spacing == m_lineSpacing)
        return;
    m_lineSpacing = spacing;
    // The remembered heights are checked against text, font and margins but not against the
    // spacing, so a new spacing has to drop them here, before the layout asks again.
    m_heights.clear();
    updateGeometry();
    update();
}

double MorningWrappingLabel::layOut(QTextLayout& layout, double width) const
{
    layout.setFont(font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    double y = 0;
    bool first = true;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Line heights as QLabel's own plain text has them, leading included.
        line.setLeadingIncluded(true);
        // The caller's margins can use up the whole width and leave 0 or less; a width of 1 still
        // gives the layout lines to place.
        line.setLineWidth(std::max(width, 1.0));
        if (!first)
            y += m_lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        first = false;
    }
    layout.endLayout();
    return y;
}

void MorningWrappingLabel::paintEvent(QPaintEvent* event)
{
    if (m_lineSpacing <= 0) {
        QLabel::paintEvent(event);
        return;
    }
    // The contents rectangle is the width less the margins, the same width heightForWidth measures
    // with. The text starts at its top edge, so a vertical alignment has no effect on spaced text.
    const QRect area = contentsRect();
    QTextLayout layout(text());
    layOut(layout, area.width());
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, area.topLeft());
}

int MorningWrappingLabel::heightForWidth(int width) const
{
    // A new text, font or margins start afresh.
    if (text() != m_text || font() != m_font || contentsMargins() != m_margins) {
        // QLabel's setters for these are not virtual, so a change is noticed here by comparison,
        // at the next question, rather than at the moment it happens.
        m_text = text();
        m_font = font();
        m_margins = contentsMargins();
        m_heights.clear();
    }
    const auto known = std::find_if(m_heights.begin(), m_heights.end(), [&](const Remembered& r) { return r.width == width; });
    if (known != m_heights.end())
        return known->height;
    int height = 0;
    if (m_lineSpacing > 0) {
        QTextLayout layout(text());
        const QMargins margins = contentsMargins();
        // Rounded up, because a height cut to a whole number would clip the last line: a text 54.2
        // high with margins of 2 above and below asks for 55 + 4 = 59.
        height = int(std::ceil(layOut(layout, width - margins.left() - margins.right()))) + margins.top() + margins.bottom();
    } else {
        height = QLabel::heightForWidth(width);
    }
    // A handful is all a layout pass asks for; older widths make room.
    if (m_heights.size() == 8)
        m_heights.erase(m_heights.begin());
    // New entries go to the back, so the front one is the oldest measured. A hit does not move its
    // entry: the ninth width pushes out the first even if that one was just asked for.
    m_heights.push_back({width, height});
    return height;
}

QSize MorningWrappingLabel::sizeHint() const
{
    // The hint follows the width the label has now, so it changes after each resize; a width of 0
    // is asked as 1.
    const int shown = std::max(width(), 1);
    return {shown, heightForWidth(shown)};
}

MorningScrollBar::MorningScrollBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent)
{
}

QSize MorningScrollBar::sizeHint() const
{
    // Only the width across is replaced; the length stays QScrollBar's hint.
    return {thickness, QScrollBar::sizeHint().height()};
}

void MorningScrollBar::paintEvent(QPaintEvent*)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The thumb's place comes from the style, which QScrollBar also asks when it handles the
    // mouse, so the painted thumb lies where a press grabs it. Groove and arrows are left
    // unpainted.
    const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (slider.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The condition covers both tests: pressed or hovered gives the stronger 92, otherwise 56.
    painter.setBrush(QColor(255, 255, 255, isSliderDown() || underMouse() ? 92 : 56));
    // A slider 8 wide leaves a thumb 4 wide with a corner radius of 2, so its ends are half
    // circles.
    const QRectF thumb = QRectF(slider).adjusted(2, 1, -2, -1);
    painter.drawRoundedRect(thumb, thumb.width() / 2, thumb.width() / 2);
}

void MorningHairline::paintEvent(QPaintEvent*)
{
    // A translucent fill is blended one span per row, and the raster engine
    // hands a tall rule's rows to its thread pool; a ready image is blended
    // in one pass.
    const QSize size = this->size();
    if (size.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    // Names all that the image varies with, so equal rules share one pixmap. The colour is
    // constant and left out; a colour that could change would have to be added.
    const QString key = QStringLiteral("morning-rule-%1x%2@%3-%4")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio)
                            .arg(int(m_orientation));
    QPixmap pixmap;
    // The cache may drop a pixmap at any time to make room, so a miss is normal and the image is
    // simply made again.
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(rule(size, ratio, m_orientation));
        QPixmapCache::insert(key, pixmap);
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap);
}

QImage MorningHairline::rule(QSize size, double ratio, Qt::Orientation orientation)
{
    // Each side is rounded to whole device pixels and kept at 1 or more, so a tiny size still
    // gives a valid image.
    const QSize device(std::max(int(std::lround(size.width() * ratio)), 1), std::max(int(std::lround(size.height() * ratio)), 1));
    QImage image(device, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // Half a point across, from the top (left) edge: whole device pixels at
    // the rule's colour, and a last partial one at the share it covers.
    const double across = thickness * ratio;
    // At ratio 3 the rule is 1.5 device pixels across: one at the full 0.08 and one at 0.04. At
    // ratio 1.5 it is 0.75, so there is no whole pixel and a single one gets 0.06.
    const int whole = int(std::floor(across));
    const double part = across - whole;
    const bool horizontal = orientation == Qt::Horizontal;
    const int extent = horizontal ? device.height() : device.width();
    QPainter painter(&image);
    const QColor colour = MorningSurfaceStyle::rule();
    const auto band = [&](int from, int count) {
        return horizontal ? QRect(0, from, device.width(), count) : QRect(from, 0, count, device.height());
    };
    // A painter on an image with a pixel ratio counts in points; the inverse scale returns it to
    // device pixels, the unit of the bands.
    painter.scale(1 / ratio, 1 / ratio);
    if (whole > 0)
        painter.fillRect(band(0, std::min(whole, extent)), colour);
    // Nothing is left over at an even ratio such as 2, and a partial band beyond the image's last
    // row or column is skipped.
    if (part > 0 && whole < extent) {
        QColor partial = colour;
        partial.setAlphaF(float(colour.alphaF() * part));
        painter.fillRect(band(whole, 1), partial);
    }
    return image;
}

MorningTextButton::MorningTextButton(const QString& text, bool bordered, QWidget* parent)
    : QPushButton(text, parent)
    , m_bordered(bordered)
{
    setAccessibleName(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setTextColor(MorningSurfaceStyle::foreground());
}

void MorningTextButton::setButtonText(const QString& text)
{
    if (this->text() == text)
        return;
    setText(text);
    // The accessible name is a separate string, so a text changed through plain setText would
    // leave screen readers with the old one.
    setAccessibleName(text);
}

// The paint uses this colour and not the palette, so MorningSurfaceStyle::setColor does not
// recolour the button's text. The size does not depend on it, and a repaint is enough.
void MorningTextButton::setTextColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

QSize MorningTextButton::sizeHint() const
{
    // Plain buttons keep only their text; bordered ones sit in a faint capsule.
    const QFontMetrics metrics(font());
    const int across = m_bordered ? 10 : 2;
    const int symbol = icon().isNull() ? 0 : symbolGap + iconSize().width();
    // A bordered button with a text 60 wide and 16 high asks for 60 + 20 + 2 = 82 by 16 + 4 + 2 =
    // 22; a plain one is 66 wide. A symbol 12 wide adds 26 with its gap, and a symbol taller than
    // the text sets the height.
    return {metrics.horizontalAdvance(text()) + symbol + 2 * across + 2,
        std::max(metrics.height(), icon().isNull() ? 0 : iconSize().height()) + 2 * 2 + 2};
}

void MorningTextButton::paintEvent(QPaintEvent*)
{
    // Painted rather than styled: a style sheet per button costs more than
    // the rest of the surface's layout.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the middle of the one-pixel pen on pixel centres, so the
    // outline is sharp and not cut off at the edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = m_bordered ? 5 : 4;
    if (m_bordered) {
        painter.setBrush(QColor(255, 255, 255, isDown() ? 41 : 20));
        // Focus recolours the border that is already there; a plain button has none and gets an
        // outline only while focused.
        painter.setPen(QPen(hasFocus() ? MorningSurfaceStyle::accent() : QColor(255, 255, 255, 41), 1));
        painter.drawRoundedRect(frame, radius, radius);
    } else if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(MorningSurfaceStyle::accent(), 1));
        painter.drawRoundedRect(frame, radius, radius);
    }
    // A disabled button is the same button at 0.45.
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int symbol = icon().isNull() ? 0 : symbolGap + iconSize().width();
    // Text and symbol are centred as one group. At 108 wide, with a text of 60 and a symbol part
    // of 26, the text starts at 11 and the symbol at 11 + 60 + 14 = 85.
    const int left = (width() - textWidth - symbol) / 2;
    painter.setPen(m_color);
    painter.setFont(font());
    painter.drawText(QRect(left, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    if (symbol) {
        const QSize size = iconSize();
        painter.drawPixmap(QPoint(left + textWidth + symbolGap, (height() - size.height()) / 2),
            icon().pixmap(size, devicePixelRatioF()));
    }
}

MorningSymbolButton::MorningSymbolButton(const QString& symbol, double symbolSize, int side, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_symbolSize(symbolSize)
    , m_side(side)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(side, side);
}

// The constructor sets neither tooltip nor accessible name, so the button has no name until this
// is called. The two are compared separately, as either may have been set on its own.
void MorningSymbolButton::setLabel(const QString& label)
{
    if (toolTip() != label)
        setToolTip(label);
    if (accessibleName() != label)
        setAccessibleName(label);
}

void MorningSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = palette().color(QPalette::ButtonText);
    if (!isEnabled())
        color.setAlphaF(0.35f);
    const QRectF frame(0, 0, width(), height());
    // The symbol's square sits in the middle of the button: 12 in a side of 24 runs from 6 to 18
    // both ways.
    const QRectF glyph(frame.center().x() - m_symbolSize / 2, frame.center().y() - m_symbolSize / 2, m_symbolSize, m_symbolSize);
    // The drawn symbol is kept: parsing its drawing again on every paint
    // cost more than the rest of the button.
    const QImage drawn = TimelineSymbols::image(m_symbol, TimelineSymbols::pixelSize(painter, glyph), color);
    if (!drawn.isNull())
        painter.drawImage(TimelineSymbols::square(glyph), drawn);
    // Painted last so the ring lies over the symbol, and one point in so it stays inside the
    // widget.
    if (hasFocus())
        PanelFocusRing::paint(painter, frame.adjusted(1, 1, -1, -1), 5);
}

void MorningSymbolButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

} // namespace tarnwick
