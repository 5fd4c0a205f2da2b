/*
 * Shows the minimised prep panel as one of two child buttons and plays a short emphasis on them.
 * refresh() pulls texts, status and the hovered flag from the model, swaps the children and, while
 * the view is shown, hands the status to followStatus(). From there a changed status may start an
 * animation whose single progress value sets the rail's width and the brightness of both children.
 * Pointer crossings are only reported outwards; the form changes when refresh() next reads the
 * flag.
 */
#include "PrepViews/PrepDockedView.h"

#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PreparationLifecycle.h"
#include "BriefViews/BriefChromeColors.h"
#include "PrepViews/PrepRailButton.h"
#include "PrepViews/PrepSlimBar.h"

#include <QEasingCurve>
#include <QTimer>
#include <QVariantAnimation>

namespace tarnwick {

PrepDockedView::PrepDockedView(
    PreparationLifecycle& preparation, PreparationFeatureState& state, std::function<void(bool)> onRailHover, QWidget* parent)
    : QWidget(parent), m_preparation(preparation), m_state(state), m_onRailHover(std::move(onRailHover))
{
    setObjectName(QStringLiteral("prepDockedView"));
    setPalette(BriefChromeColors::readerPalette(true, palette()));
    m_rail = new PrepRailButton(this);
    m_bar = new PrepSlimBar(this);
    // The buttons ignore mouse events, so these clicks come from the keyboard or a call to
    // click().
    connect(m_rail, &QAbstractButton::clicked, this, &PrepDockedView::restore);
    connect(m_bar, &QAbstractButton::clicked, this, &PrepDockedView::restore);

    m_emphasisAnimation = new QVariantAnimation(this);
    m_emphasisAnimation->setDuration(emphasisEaseMilliseconds);
    m_emphasisAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_emphasisAnimation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { setEmphasisProgress(value.toDouble()); });
    m_emphasisHold = new QTimer(this);
    m_emphasisHold->setSingleShot(true);
    m_emphasisHold->setInterval(emphasisHoldMilliseconds);
    connect(m_emphasisHold, &QTimer::timeout, this, [this] {
        m_readyEmphasis = false;
        animateEmphasis(0);
    });
    // Fills the children only: m_following is still false, so construction never starts an
    // emphasis.
    refresh();
}

PrepDockedView::~PrepDockedView() = default;

void PrepDockedView::refresh()
{
    const std::optional<Event> event = m_preparation.panelEvent();
    const QString time = m_preparation.panelTimeLabel();
    const PrepRailStatus status = m_preparation.railStatus();
    const std::optional<QString> title = event ? std::optional(event->title) : std::nullopt;
    const bool hovered = m_state.presentation().hovered();
    m_rail->setContent(title, time, status);
    // The bar is filled only while hovered, so its texts may be old when hidden; they are set here
    // before it is shown.
    if (hovered)
        m_bar->setContent(title.value_or(QStringLiteral("Meeting unavailable")), time, status);
    m_rail->setVisible(!hovered);
    m_bar->setVisible(hovered);
    placeContent();
    // sizeHint() depends on which child is visible, so the layout is told after the swap.
    updateGeometry();
    if (m_following)
        followStatus(status);
}

void PrepDockedView::followStatus(const PrepRailStatus& status)
{
    // Repeated refreshes with the same status stop here; otherwise each would cut off a running
    // emphasis.
    if (m_followedStatus == status)
        return;
    m_followedStatus = status;
    updateReadyEmphasis(status);
}

void PrepDockedView::updateReadyEmphasis(const PrepRailStatus& current)
{
    // 1. Remember the status and drop any running emphasis without easing back.
    const std::optional<PrepRailStatus> previous = std::exchange(m_previousStatus, current);
    // The status is stored before any return, so under reduce motion too the next comparison
    // starts from the latest one.
    clearEmphasis();
    // 2.-3. Only a preparation that has just become ready, and never under reduce motion.
    if (m_reduceMotion || !startsReadyEmphasis(previous, current))
        return;
    // 4. Ease into the emphasis; 5.-6. ease back out after the hold.
    m_readyEmphasis = true;
    animateEmphasis(1);
    // The hold runs alongside the 160 ms ease-in, so full emphasis lasts about 340 of the 500 ms,
    // and the ease-out ends at about 660 ms.
    m_emphasisHold->start();
}

void PrepDockedView::animateEmphasis(double target)
{
    m_emphasisAnimation->stop();
    // Starting from the present progress rather than a fixed end keeps the width and brightness
    // from jumping.
    m_emphasisAnimation->setStartValue(m_emphasisProgress);
    m_emphasisAnimation->setEndValue(target);
    m_emphasisAnimation->start();
}

void PrepDockedView::clearEmphasis()
{
    m_emphasisHold->stop();
    // Stopped before the progress is set, as a running animation's next step would overwrite the
    // 0.
    m_emphasisAnimation->stop();
    m_readyEmphasis = false;
    setEmphasisProgress(0);
}

// Both children are updated, whichever is visible, so a swap under the pointer in mid-emphasis
// keeps the same brightness. At progress 0.5 the rail is 5 wide and the brightness 0.07.
void PrepDockedView::setEmphasisProgress(double progress)
{
    m_emphasisProgress = progress;
    m_rail->setLineWidth(railLineWidth());
    m_rail->setBrightness(brightness());
    m_bar->setBrightness(brightness());
}

double PrepDockedView::railLineWidth() const
{
    return PrepRailButton::lineWidth + (PrepRailButton::emphasisedLineWidth - PrepRailButton::lineWidth) * m_emphasisProgress;
}

double PrepDockedView::brightness() const { return emphasisBrightness * m_emphasisProgress; }

void PrepDockedView::setReduceMotion(bool on)
{
    const bool turnedOn = on && !m_reduceMotion;
    m_reduceMotion = on;
    m_bar->setReduceMotion(on);
    // Only the change from off to on clears; turning it off starts nothing until the status next
    // changes.
    if (turnedOn)
        clearEmphasis();
}

// isVisibleTo() asks about the child's own state, so the hint is right even while this view is
// hidden.
QSize PrepDockedView::sizeHint() const { return m_bar->isVisibleTo(this) ? m_bar->sizeHint() : m_rail->sizeHint(); }

void PrepDockedView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_following = true;
    followStatus(m_preparation.railStatus());
}

void PrepDockedView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The emphasis belongs to the shown form: hidden, it ends, and the next
    // showing compares with the last status seen.
    m_following = false;
    // Forgetting the followed status makes the next showing run a step even for an equal status;
    // m_previousStatus is kept, so that step compares with what was seen before hiding.
    m_followedStatus.reset();
    clearEmphasis();
}

void PrepDockedView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

// Both hug the bottom-right corner, where the rail stands on the screen.
void PrepDockedView::placeContent()
{
    for (QWidget* content : {static_cast<QWidget*>(m_rail), static_cast<QWidget*>(m_bar)}) {
        const QSize size = content->sizeHint();
        // A 48 by 40 child in a 200 by 60 view lands at (152, 20). A child larger than the view
        // gets a negative origin and keeps its bottom-right corner in place.
        content->setGeometry(QRect(QPoint(width() - size.width(), height() - size.height()), size));
    }
}

void PrepDockedView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    hover(true);
}

void PrepDockedView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    hover(false);
}

void PrepDockedView::hover(bool entered)
{
    // A given callback replaces the write to the state, so its owner must record the hover itself.
    if (m_onRailHover) {
        m_onRailHover(entered);
        return;
    }
    m_state.setPresentationHovered(entered);
}

void PrepDockedView::restore() { m_preparation.restorePanel(); }

} // namespace tarnwick
