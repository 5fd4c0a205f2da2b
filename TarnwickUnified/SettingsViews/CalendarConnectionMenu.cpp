/*
 * Runs a small popup that offers one row per calendar provider and reports the one picked.
 * showAbove() places the popup, focuses the first enabled row and shows it; arrow keys then move
 * between enabled rows. A pick goes through choose(), which closes the popup before calling the
 * stored callback. Closing leads to hideEvent(), where the owner's `dismissed` runs.
 */
#include "SettingsViews/CalendarConnectionMenu.h"

#include "SettingsViews/CalendarProviderRow.h"
#include "SettingsViews/SettingsStyle.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

CalendarConnectionMenu::CalendarConnectionMenu(bool googleConfigured,
    std::function<void(CalendarConnectionProvider)> select, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_googleConfigured(googleConfigured)
    , m_select(std::move(select))
{
    SettingsStyle::apply(*this);
    setAccessibleName(QStringLiteral("Connect a calendar"));
    setFixedSize(contentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(2);
    std::size_t index = 0;
    for (const CalendarConnectionProvider provider : allCases<CalendarConnectionProvider>()) {
        // Apple's row is enabled regardless; any other provider depends on the Google flag.
        const bool enabled = provider == CalendarConnectionProvider::apple || googleConfigured;
        // The row outlives no chooser: it is the chooser's child.
        auto* row = new CalendarProviderRow(provider, enabled, [this, provider] { choose(provider); }, this);
        layout->addWidget(row);
        // The index is not checked against the array, so m_rows must have a slot for each provider
        // that allCases() yields.
        m_rows[index++] = row;
    }
}

void CalendarConnectionMenu::choose(CalendarConnectionProvider provider)
{
    // The disabled row is not enough, since choose() is public and can be called directly.
    if (provider == CalendarConnectionProvider::google && !m_googleConfigured)
        return;
    // Closed first: the owner forgets the chooser before the choice runs,
    // and may let it go; the choice is held here, not in the chooser.
    const auto select = m_select;
    close();
    if (select)
        select(provider);
}

QRect CalendarConnectionMenu::placement(const QRect& anchor, const QRect& screen)
{
    // For an anchor at (100, 500) sized 200 × 30, the bottom becomes 499 and the top 410; the left
    // is 100 + (200 - 222) / 2 = 89.
    QRect frame(QPoint(0, 0), contentSize);
    frame.moveBottom(anchor.top() - 1);
    frame.moveLeft(anchor.left() + (anchor.width() - contentSize.width()) / 2);
    if (screen.isEmpty())
        return frame;
    // QRect::right() is the last pixel inside, hence the + 1. The max() keeps the upper bound from
    // falling below the lower, which std::clamp does not allow: on a screen 200 wide starting at
    // 0, 200 - 222 = -22 becomes 0 and the popup sits at the left edge.
    frame.moveLeft(std::clamp(frame.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - frame.width())));
    frame.moveTop(std::clamp(frame.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - frame.height())));
    return frame;
}

void CalendarConnectionMenu::showAbove(const QRect& anchor)
{
    // screenAt() gives null when the anchor's centre lies on no screen. Without a primary screen
    // either, placement() gets an empty rectangle and skips the clamping.
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    setGeometry(placement(anchor, screen ? screen->availableGeometry() : QRect()));
    // The first row that acts holds the focus before the popup opens, so the
    // popup opens with it focused and a screen reader hears it.
    for (CalendarProviderRow* row : m_rows) {
        if (row->isEnabled()) {
            row->setFocus(Qt::PopupFocusReason);
            break;
        }
    }
    show();
}

void CalendarConnectionMenu::moveFocus(int step)
{
    // The focus widget, not `hasFocus`: the popup may not be the active window.
    const auto current = std::find(m_rows.begin(), m_rows.end(), focusWidget());
    // With no row focused, the start lies just outside the list, so the first step lands on an
    // end: down goes from -1 to 0, up from 2 to 1. There is no wrapping; if no enabled row lies
    // ahead, the focus stays.
    int index = current == m_rows.end() ? (step > 0 ? -1 : int(m_rows.size())) : int(current - m_rows.begin());
    for (index += step; index >= 0 && index < int(m_rows.size()); index += step) {
        if (m_rows[std::size_t(index)]->isEnabled()) {
            m_rows[std::size_t(index)]->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void CalendarConnectionMenu::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape: close(); return;
    case Qt::Key_Up: moveFocus(-1); return;
    case Qt::Key_Down: moveFocus(1); return;
    default: QWidget::keyPressEvent(event);
    }
}

void CalendarConnectionMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(QColor(255, 255, 255, 38));
    // The half-pixel inset centres the one-pixel line on the outermost pixels, so none of it is
    // clipped.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void CalendarConnectionMenu::showEvent(QShowEvent* event)
{
    m_shown = true;
    QWidget::showEvent(event);
}

void CalendarConnectionMenu::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!m_shown)
        return;
    // Cleared before the callback, so a hide triggered from within it cannot run it twice. The
    // callback comes last because the owner may let the chooser go.
    m_shown = false;
    if (dismissed)
        dismissed();
}

} // namespace tarnwick
