/*
 * Implements a button that paints its whole look itself: hover fill, focus ring, icon and elided
 * name. Enter and leave events set one flag and ask for a repaint, and `background` turns that
 * flag into the fill. Mouse clicks, Space, Return and Enter all end in `clicked`, which runs the
 * callback given at construction.
 */
#include "SettingsViews/CalendarProviderRow.h"

#include "SettingsViews/CalendarProviderMark.h"
#include "SettingsViews/SettingsStyle.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QKeyEvent>
#include <QPainter>

namespace tarnwick {

CalendarProviderRow::CalendarProviderRow(CalendarConnectionProvider provider, bool enabled, std::function<void()> select,
    QWidget* parent)
    : QAbstractButton(parent)
    , m_provider(provider)
    , m_icon(CalendarProviderMark::icon(provider))
{
    const QString name = enumTitle(provider);
    setText(name);
    setAccessibleName(name);
    setEnabled(enabled);
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(rowHeight);
    setFont(TimelineTypeface::systemFont(14));
    // Plain text: a tooltip that looked like HTML would be read as such.
    setToolTip((enabled ? QStringLiteral("Connect ") + name
                        : QStringLiteral("Google sign-in is unavailable in this build. Please update Pellmoor Calendar."))
                   .toHtmlEscaped());
    // The callback may be empty; a click then does nothing.
    connect(this, &QAbstractButton::clicked, this, [select = std::move(select)] {
        if (select)
            select();
    });
}

QSize CalendarProviderRow::sizeHint() const { return {210, rowHeight}; }

QColor CalendarProviderRow::background() const
{
    // The enabled state is tested too, because a row can be disabled while the pointer rests on it
    // and `m_hovered` stays true.
    if (!m_hovered || !isEnabled())
        return Qt::transparent;
    QColor fill = SettingsStyle::primaryText();
    fill.setAlphaF(0.1f);
    return fill;
}

void CalendarProviderRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : disabledOpacity);
    const QRectF bounds = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(bounds, 7, 7);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(SettingsStyle::accent(), 1.5));
        // Inset by half the 1.5 pen width, so the stroke lies wholly inside the widget and is not
        // clipped.
        painter.drawRoundedRect(bounds.adjusted(0.75, 0.75, -0.75, -0.75), 7, 7);
    }
    // Icon of 18 in a frame of 24, then the name, inset 10 and spaced 10.
    const QRectF frame(10, (height() - 24) / 2.0, 24, 24);
    const QRect icon = QRectF(frame.center() - QPointF(9, 9), QSizeF(18, 18)).toRect();
    // Normal mode even for a disabled row: the painter's opacity already dims the icon, and
    // Disabled mode would change it a second time.
    m_icon.paint(&painter, icon, Qt::AlignCenter, QIcon::Normal);
    painter.setFont(font());
    painter.setPen(SettingsStyle::primaryText());
    // The frame ends at 10 + 24 = 34, so the text starts at 44. In a row 210 wide it gets 210 - 34
    // - 20 = 156 and ends 10 before the edge.
    const QRectF textRect(frame.right() + 10, 0, width() - frame.right() - 20, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(textRect.width())));
}

void CalendarProviderRow::keyPressEvent(QKeyEvent* event)
{
    // Return chooses like Space; the chooser moves between rows with Up/Down.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // An ignored key event travels on to the parent; the base class would move the focus by
        // itself.
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CalendarProviderRow::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CalendarProviderRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace tarnwick
