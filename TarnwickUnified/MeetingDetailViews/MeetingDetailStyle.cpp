/*
 * Draws the symbols and the two kinds of button used in the meeting details. Symbols are kept as
 * SVG path data; painting one looks up its name, wraps the path in a small SVG document in the
 * wanted colour and renders that. Both buttons paint their symbols this way, and QIcons are made
 * by the same route. Button titles are stored with doubled ampersands and turned back before they
 * are measured or drawn, so sizeHint and paintEvent must keep using the same conversion and
 * matching paddings.
 */
#include "MeetingDetailViews/MeetingDetailStyle.h"

#include "MeetingDetailViews/PanelFocusRing.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineTypeface.h"
#include "TimelineViews/PlainText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnwick {

namespace MeetingDetailPalette {
QColor primary() { return Color::fromHex(u"F4F6FF"); }
QColor secondary() { return Color::fromHex(u"A2B3DD"); }
QColor description() { return Color::fromHex(u"CCD5EB"); }
QColor link() { return Color::fromHex(u"9FC7FF"); }
QColor avatar() { return Color::fromHex(u"435781"); }
QColor background() { return Color::fromHex(u"161C2A"); }
} // namespace MeetingDetailPalette

namespace MeetingDetailSymbols {

namespace {

struct Symbol {
    const char* name;
    // Coordinates lie on a 16 by 16 grid, matching the viewBox that paint writes.
    const char* path; // stroked, or filled when `filled`
    bool filled;
};

// A full circle is an arc ending 0.001 beside its start, since SVG draws nothing for an arc whose
// ends coincide. "M8 2 A6 6 0 1 0 8.001 2 Z" thus runs round the centre 8,8 with radius 6. The
// filled and the outlined video symbols share one path and differ in the flag.
constexpr std::array symbols{
    Symbol{"xmark", "M4 4 L12 12 M12 4 L4 12", false},
    Symbol{"video.fill", "M1.5 4.5 H10.5 V11.5 H1.5 Z M10.5 7 L14.5 4.5 V11.5 L10.5 9 Z", true},
    Symbol{"video", "M1.5 4.5 H10.5 V11.5 H1.5 Z M10.5 7 L14.5 4.5 V11.5 L10.5 9 Z", false},
    Symbol{"doc.text", "M3.5 1.5 H9.5 L12.5 4.5 V14.5 H3.5 Z M6 7.5 H10 M6 10 H10 M6 12.5 H8.5", false},
    Symbol{"doc", "M3.5 1.5 H9.5 L12.5 4.5 V14.5 H3.5 Z M9.5 1.5 V4.5 H12.5", false},
    Symbol{"doc.richtext", "M3.5 1.5 H9.5 L12.5 4.5 V14.5 H3.5 Z M5.5 12 L7.5 9 L9 11 L10 10 L11 12", false},
    Symbol{"doc.on.doc", "M5.5 4.5 H13.5 V14.5 H5.5 Z M2.5 11.5 V1.5 H10.5", false},
    Symbol{"ellipsis", "M2.2 8 A1.2 1.2 0 1 0 2.201 8 Z M8 8 A1.2 1.2 0 1 0 8.001 8 Z M13.8 8 A1.2 1.2 0 1 0 13.801 8 Z",
        false},
    Symbol{"eye.slash",
        "M1 8 C3.5 3.5 12.5 3.5 15 8 C12.5 12.5 3.5 12.5 1 8 Z M8 6 A2 2 0 1 0 8.001 6 Z M2.5 2.5 L13.5 13.5", false},
    Symbol{"calendar", "M2 3.5 H14 V14 H2 Z M2 6.5 H14 M5 1.5 V4.5 M11 1.5 V4.5", false},
    Symbol{"chevron.up", "M2.5 10.5 L8 5 L13.5 10.5", false},
    Symbol{"chevron.right", "M5.5 2.5 L11 8 L5.5 13.5", false},
    Symbol{"arrow.up.right", "M4 12 L12 4 M6 4 H12 V10", false},
    Symbol{"arrow.down.right.and.arrow.up.left", "M2 14 L6.6 9.4 M3 9.4 H6.6 V13 M14 2 L9.4 6.6 M9.4 3 V6.6 H13", false},
    Symbol{"arrow.up.right.square", "M2 2 H14 V14 H2 Z M5.5 10.5 L10.5 5.5 M7 5.5 H10.5 V9", false},
    Symbol{"paperclip", "M10.5 4.5 L5 10 A1.8 1.8 0 0 0 7.5 12.5 L13 7 A3.2 3.2 0 0 0 8.5 2.5 L3 8 A4.5 4.5 0 0 0 9.5 14.5",
        false},
    Symbol{"mappin.and.ellipse", "M8 1.5 A3.5 3.5 0 0 1 11.5 5 C11.5 8 8 11 8 11 C8 11 4.5 8 4.5 5 A3.5 3.5 0 0 1 8 1.5 Z "
                                 "M2 12.5 C2 15 14 15 14 12.5",
        false},
    Symbol{"phone", "M4.5 1.5 H6.5 L7.5 5 L6 6.5 C7 8.5 7.5 9 9.5 10 L11 8.5 L14.5 9.5 V11.5 C14.5 13 13 14.5 11.5 14.5 "
                    "C6 14.5 1.5 10 1.5 4.5 C1.5 3 3 1.5 4.5 1.5 Z",
        false},
    Symbol{"person.3", "M8 3 A2 2 0 1 0 8.001 3 Z M3.5 5 A1.6 1.6 0 1 0 3.501 5 Z M12.5 5 A1.6 1.6 0 1 0 12.501 5 Z "
                       "M4.5 13 C4.5 9 11.5 9 11.5 13 M0.8 12 C0.8 9.5 3 8.8 4.6 9.4 M15.2 12 C15.2 9.5 13 8.8 11.4 9.4",
        false},
    Symbol{"person.2", "M6 3 A2.2 2.2 0 1 0 6.001 3 Z M11.5 4 A1.8 1.8 0 1 0 11.501 4 Z M1.5 13.5 C1.5 8.5 10.5 8.5 10.5 13.5 "
                       "M11 9 C13.5 8.8 15 10.5 15 13",
        false},
    Symbol{"text.alignleft", "M2 3.5 H14 M2 6.5 H10 M2 9.5 H14 M2 12.5 H9", false},
    Symbol{"scope", "M8 2 A6 6 0 1 0 8.001 2 Z M8 0.5 V4 M8 12 V15.5 M0.5 8 H4 M12 8 H15.5", false},
    Symbol{"info.circle", "M8 1.2 A6.8 6.8 0 1 0 8.001 1.2 Z M8 7 V11.8 M8 4.3 V4.9", false},
    Symbol{"checkmark.circle.fill", "M8 1 A7 7 0 1 0 8.001 1 Z", true},
};

// Compares the exact name, case included. The result points into the static table, so it stays
// valid and is not to be freed; an unknown name gives null.
const Symbol* find(const QString& name)
{
    for (const Symbol& symbol : symbols)
        if (name == QLatin1String(symbol.name))
            return &symbol;
    return nullptr;
}

} // namespace

bool known(const QString& symbol) { return find(symbol) != nullptr; }

// False means nothing was drawn: the name is unknown or the SVG did not load.
bool paint(QPainter& painter, const QString& symbol, const QRectF& rect, const QColor& color)
{
    const Symbol* found = find(symbol);
    if (!found)
        return false;
    // HexRgb leaves the alpha out, so it travels separately as an opacity with three decimals: an
    // alpha of 0.4 becomes "0.400".
    const QByteArray colour = color.name(QColor::HexRgb).toLatin1();
    const QByteArray opacity = QByteArray::number(color.alphaF(), 'f', 3);
    const QByteArray style = found->filled
        ? "fill=\"" + colour + "\" fill-opacity=\"" + opacity + "\" stroke=\"none\""
        : "fill=\"none\" stroke=\"" + colour + "\" stroke-opacity=\"" + opacity
            + "\" stroke-width=\"1.6\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
    const QByteArray source = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\" width=\"16\" "
                              "height=\"16\"><path d=\""
        + QByteArray(found->path) + "\" " + style + "/></svg>";
    QSvgRenderer renderer(source);
    if (!renderer.isValid())
        return false;
    // The symbol keeps its square shape in the middle of the rectangle: in one 20 wide and 13 high
    // it is 13 on each side and starts 3.5 from the left.
    const double side = std::min(rect.width(), rect.height());
    renderer.render(&painter, QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side));
    return true;
}

// Rendered at double density: a size of 16 gives a 32 by 32 pixmap that counts as 16 by 16. The
// ratio is set after painting, so the drawing above works in plain pixels. An unknown symbol gives
// a null icon.
QIcon icon(const QString& symbol, const QColor& color, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the pixmap is altered and handed to the
        // icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!paint(painter, symbol, QRectF(0, 0, size * 2, size * 2), color))
            return {};
    }
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

} // namespace MeetingDetailSymbols

// Qt reads a single ampersand in a button or menu text as the mark of a shortcut key, and a
// doubled one as the character itself: "Q&A" becomes "Q&&A".
QString menuText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Undoes menuText for text that is measured or drawn by hand, where a doubled ampersand would show
// as two. Pairs are replaced from left to right, so a title that had two ampersands, stored as
// four, gets its two back.
QString shownText(QString escaped)
{
    return escaped.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

namespace {

// Brightness as a blend towards white (positive) or black (negative).
QColor brightened(QColor color, double amount)
{
    if (amount == 0)
        return color;
    const QColor target = amount > 0 ? QColor(255, 255, 255, color.alpha()) : QColor(0, 0, 0, color.alpha());
    // The share of the way to the target: 0.08 lifts a channel of 0.5 to 0.54, and -0.12 lowers it
    // to 0.44. The alpha stays that of the given colour.
    const double t = std::abs(amount);
    return QColor::fromRgbF(float(color.redF() + (target.redF() - color.redF()) * t),
        float(color.greenF() + (target.greenF() - color.greenF()) * t),
        float(color.blueF() + (target.blueF() - color.blueF()) * t), color.alphaF());
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

constexpr double symbolSide = 13;
constexpr double iconGap = 6;

} // namespace

PanelActionButton::PanelActionButton(const QString& title, const QString& symbol, bool primary, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_primary(primary)
{
    // The button text is escaped, while the tooltip and the accessible name take the title as
    // given.
    setText(menuText(title));
    PlainText::setToolTip(*this, title);
    setAccessibleName(title);
    // Makes Qt repaint when the pointer enters or leaves, which the hover look in paintEvent
    // depends on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFont(TimelineTypeface::systemFont(12, FontWeight::medium));
    // The width may fall below the size hint but not grow past it; the height stays fixed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

double PanelActionButton::brightness() const
{
    // Pressed is tested first, because the pointer is normally still over a button that is held
    // down.
    if (isDown())
        return -0.12;
    return underMouse() ? 0.08 : 0;
}

QSize PanelActionButton::sizeHint() const
{
    // Measures the title as it is drawn. With a symbol, a title 80 wide asks for 80 + 19 + 20 + 2
    // = 121; the 20 is the inset of 10 on either side in paintEvent.
    const int textWidth = QFontMetrics(font()).horizontalAdvance(shownText(text()));
    const int symbolWidth = m_symbol.isEmpty() ? 0 : int(symbolSide + iconGap);
    // A little slack: the title is drawn with fractional advances.
    return {int(std::ceil(textWidth + symbolWidth + 20)) + 2, 32};
}

QSize PanelActionButton::minimumSizeHint() const
{
    // The title may shrink to 0.85 of its size before it is cut.
    const QSize ideal = sizeHint();
    // A hint of 121 allows 102.
    return {int(ideal.width() * 0.85), 32};
}

void PanelActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the 0.7 pen width, so that the outline is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.35, 0.35, -0.35, -0.35);
    const double light = brightness();
    if (m_primary) {
        painter.setBrush(brightened(Color::fromHex(u"A9CFFF"), light));
    } else {
        QLinearGradient fill(box.topLeft(), box.bottomRight());
        fill.setColorAt(0, brightened(withAlpha(Qt::white, 0.09), light));
        fill.setColorAt(1, brightened(withAlpha(Qt::white, 0.04), light));
        painter.setBrush(fill);
    }
    painter.setPen(QPen(m_primary ? withAlpha(Color::fromHex(u"8ABEFF"), 0.7) : withAlpha(Color::fromHex(u"A0B2DE"), 0.25),
        0.7));
    painter.drawRoundedRect(box, 8, 8);

    const QColor ink = brightened(m_primary ? Color::fromHex(u"14233A") : Color::fromHex(u"D6E2F8"), light);
    QRectF content = QRectF(rect()).adjusted(10, 0, -10, 0);
    QFont titleFont = font();
    const double needed = QFontMetrics(titleFont).horizontalAdvance(shownText(text())) + (m_symbol.isEmpty() ? 0 : symbolSide + iconGap);
    // The title shrinks just as far as the shortage asks, down to 0.85: 90 available for 100
    // needed gives 0.9, while 70 for 100 stops at 0.85 and leaves the rest to the elision below.
    // The symbol keeps its size.
    if (needed > content.width() && needed > 0)
        titleFont.setPointSizeF(std::max(titleFont.pointSizeF() * 0.85, titleFont.pointSizeF() * content.width() / needed));
    if (!m_symbol.isEmpty()) {
        MeetingDetailSymbols::paint(painter, m_symbol,
            QRectF(content.left(), content.center().y() - symbolSide / 2, symbolSide, symbolSide), ink);
        content.setLeft(content.left() + symbolSide + iconGap);
    }
    painter.setFont(titleFont);
    painter.setPen(ink);
    // Measured with the shrunken font, since the button's own font would cut the title too early.
    const QString shown = QFontMetrics(titleFont).elidedText(shownText(text()), Qt::ElideRight, int(content.width()));
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, shown);
    PanelFocusRing::paintIfShown(painter, *this, 8);
}

QuietButton::QuietButton(const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_color(MeetingDetailPalette::secondary())
{
    setText(menuText(title));
    setAccessibleName(title);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFont(TimelineTypeface::systemFont(11));
}

void QuietButton::setColor(const QColor& color)
{
    m_color = color;
    // The colour does not enter the size hint, so a repaint is enough and no new layout is asked
    // for.
    update();
}

// Adds up the title, the leading symbol and the trailing one, each symbol with its gap; a leading
// symbol without a title needs none. With symbols of 12, a title of 50 and both symbols make 50 +
// 18 + 18 + 14 = 100. The width is at least m_height, so a button with just a symbol does not
// become narrower than it is high.
QSize QuietButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    double width = metrics.horizontalAdvance(shownText(text()));
    if (!m_symbol.isEmpty())
        width += m_symbolSize + (text().isEmpty() ? 0 : iconGap);
    if (!m_trailing.isEmpty())
        width += m_symbolSize + iconGap;
    const int padding = text().isEmpty() ? 0 : 14;
    return {std::max(int(std::ceil(width)) + padding, m_height), m_height};
}

QSize QuietButton::minimumSizeHint() const
{
    // Since the hint is at least m_height wide, this comes to a square; a title squeezed that far
    // is elided when painted.
    return {std::min(sizeHint().width(), m_height), m_height};
}

void QuietButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At rest there is no backdrop at all, and pressing takes precedence over hovering.
    const double backdrop = isDown() ? 0.1 : (underMouse() ? 0.055 : 0);
    if (backdrop > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(Qt::white, backdrop));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // A disabled button fades its title and both symbols alike, because they share this ink.
    const QColor ink = isEnabled() ? m_color : withAlpha(m_color, 0.4);
    QRectF content = text().isEmpty() ? QRectF(rect()) : QRectF(rect()).adjusted(6, 0, -6, 0);
    if (!m_symbol.isEmpty()) {
        // Without a title the symbol sits in the middle of the whole button; otherwise it starts
        // at the left inset.
        const QRectF box = text().isEmpty()
            ? QRectF(content.center().x() - m_symbolSize / 2, content.center().y() - m_symbolSize / 2, m_symbolSize,
                m_symbolSize)
            : QRectF(content.left(), content.center().y() - m_symbolSize / 2, m_symbolSize, m_symbolSize);
        MeetingDetailSymbols::paint(painter, m_symbol, box, ink);
        content.setLeft(content.left() + m_symbolSize + iconGap);
    }
    if (!m_trailing.isEmpty()) {
        MeetingDetailSymbols::paint(painter, m_trailing,
            QRectF(content.right() - m_symbolSize, content.center().y() - m_symbolSize / 2, m_symbolSize, m_symbolSize),
            ink);
        // Gives up the space of the trailing symbol, so that a long title is elided before
        // reaching it.
        content.setRight(content.right() - m_symbolSize - iconGap);
    }
    // Painted ahead of the early return, so that a button without a title can show its focus ring
    // too.
    PanelFocusRing::paintIfShown(painter, *this, 6);
    if (text().isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(font()).elidedText(shownText(text()), Qt::ElideRight, int(content.width())));
}

} // namespace tarnwick
