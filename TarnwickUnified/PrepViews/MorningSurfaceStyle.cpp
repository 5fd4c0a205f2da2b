#include "PrepViews/MorningSurfaceStyle.h"

#include "MeetingDetailViews/PanelFocusRing.h"
#include "TimelineViews/TimelineColor.h"
#include "TimelineViews/TimelineSymbols.h"

#include <QEvent>
#include <QPainter>
#include <QPalette>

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
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

QLabel* label(const QString& text, const QColor& color, QWidget* parent, bool wrap)
{
    auto* shown = new QLabel(parent); // owned by parent
    shown->setTextFormat(Qt::PlainText);
    shown->setText(text);
    shown->setWordWrap(wrap);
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
    sheet.setAutoFillBackground(true);
}

void makeSelectable(QLabel& label)
{
    label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label.setFocusPolicy(Qt::StrongFocus);
}

} // namespace MorningSurfaceStyle

MorningHairline::MorningHairline(Qt::Orientation orientation, QWidget* parent, int length)
    : QWidget(parent)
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

void MorningHairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), MorningSurfaceStyle::rule());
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
    setAccessibleName(text);
}

void MorningTextButton::setTextColor(const QColor& color)
{
    const QString name = color.name(QColor::HexRgb);
    // Plain buttons keep only their text; bordered ones get a faint capsule.
    setStyleSheet(m_bordered
            ? QStringLiteral("QPushButton { color: %1; background: rgba(255,255,255,0.08); border: 1px solid rgba(255,255,255,0.16);"
                             " border-radius: 5px; padding: 2px 10px; }"
                             " QPushButton:focus { border-color: %2; } QPushButton:pressed { background: rgba(255,255,255,0.16); }")
                  .arg(name, MorningSurfaceStyle::accent().name())
            : QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid transparent; padding: 2px 2px; }"
                             " QPushButton:focus { border-color: %2; border-radius: 4px; }"
                             " QPushButton:disabled { color: rgba(179,190,205,0.45); }")
                  .arg(name, MorningSurfaceStyle::accent().name()));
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
    const QRectF glyph(frame.center().x() - m_symbolSize / 2, frame.center().y() - m_symbolSize / 2, m_symbolSize, m_symbolSize);
    TimelineSymbols::paint(painter, m_symbol, glyph, color);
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
