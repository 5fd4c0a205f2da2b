/*
 * Draws a check box as a sliding switch: size, click area and painting are replaced, while
 * QCheckBox keeps the state and the toggling. trackRect() is the shared geometry: painting takes
 * the track from it and ends the title before it. sizeHint() reserves the same gap and margins, so
 * the three have to change together.
 */
#include "SettingsViews/SettingsSwitch.h"

#include "SettingsViews/SettingsStyle.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionFocusRect>

namespace tarnwick {

namespace {

constexpr int titleGap = 10;

} // namespace

SettingsSwitch::SettingsSwitch(const QString& title, Title shown, QWidget* parent) : QCheckBox(title, parent), m_title(shown)
{
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(m_title == Title::visible ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsSwitch::setCheckedQuietly(bool on)
{
    // A page that follows every change sets the same state again and again:
    // only a change is drawn anew.
    if (isChecked() == on)
        return;
    // The blocker holds back all signals of the switch, stateChanged as well as toggled, until the
    // function returns.
    const QSignalBlocker quiet(this);
    setChecked(on);
    update();
}

QSize SettingsSwitch::sizeHint() const
{
    if (m_title == Title::hidden)
        return trackSize + QSize(4, 4);
    // A title 120 wide asks for 120 + 10 + 38 + 4 = 172. trackRect() then puts the track at 172 -
    // 38 - 2 = 132 and the title gets 132 - 10 = 122, enough to be drawn unshortened.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + titleGap + trackSize.width() + 4,
        std::max(metrics.height(), trackSize.height()) + 4};
}

QRect SettingsSwitch::trackRect() const
{
    // The title leads and the switch trails, as a settings form reads.
    const int x = m_title == Title::hidden ? 2 : width() - trackSize.width() - 2;
    return QRect(QPoint(x, (height() - trackSize.height()) / 2), trackSize);
}

bool SettingsSwitch::hitButton(const QPoint& point) const
{
    // The title is part of the control: a click on it toggles too.
    return rect().contains(point);
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const bool enabled = isEnabled();
    if (m_title == Title::visible) {
        painter.setPen(enabled ? SettingsStyle::primaryText() : SettingsStyle::tertiaryText());
        painter.setFont(font());
        const QRect textRect(0, 0, trackRect().left() - titleGap, height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
            fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    }
    const QRectF track = trackRect();
    QColor fill = on ? SettingsStyle::accent() : QColor(255, 255, 255, 46);
    if (!enabled)
        fill.setAlphaF(fill.alphaF() * 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const double inset = 2;
    const double knob = track.height() - 2 * inset;
    // The knob is 22 - 4 = 18 across. With the track running from 2 to 40, it starts at 4 when off
    // and at 40 - 2 - 18 = 20 when on.
    const QRectF knobRect(on ? track.right() - inset - knob : track.left() + inset, track.top() + inset, knob, knob);
    painter.setBrush(enabled ? QColor(255, 255, 255) : QColor(200, 200, 200));
    painter.drawEllipse(knobRect);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(SettingsStyle::accent().lighter(130), 2));
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), track.height() / 2 + 1.5, track.height() / 2 + 1.5);
    }
}

} // namespace tarnwick
