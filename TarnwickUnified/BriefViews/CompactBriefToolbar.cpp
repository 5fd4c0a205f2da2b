/*
 * Builds the bar as a single row and keeps it in step with one stored state. A new state flows
 * from setState to the title label and the timestamp. Widths arrive by two routes: the bar's own
 * resize refreshes the timestamp, while the label's resize cuts the title again. Mouse events on
 * the label come in through an event filter and leave as drag signals, with m_dragging tying the
 * press to its moves and release.
 */
#include "BriefViews/CompactBriefToolbar.h"

#include "BriefViews/BriefChromeColors.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "TimelineViews/PlainText.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace tarnwick {

CompactBriefToolbar::CompactBriefToolbar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(TimelineTypeface::systemFont(12));

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("compactBriefTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(TimelineTypeface::systemFont(16, FontWeight::semibold));
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The label takes what the row leaves, down to 60 points; the text is cut
    // to it here rather than by the label, which cannot cut.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setMinimumWidth(titleMinimumWidth);
    m_title->installEventFilter(this);

    m_timestamp = new BriefUpdateTimestamp(this);
    m_minimize = new CompactBriefIconButton(QStringLiteral("arrow.down.right.and.arrow.up.left"),
                                            QStringLiteral("Minimise meeting prep"), this);
    m_close = new CompactBriefIconButton(QStringLiteral("xmark"), QStringLiteral("Close meeting prep"), this);
    connect(m_minimize, &QAbstractButton::clicked, this, &CompactBriefToolbar::minimizeRequested);
    connect(m_close, &QAbstractButton::clicked, this, &CompactBriefToolbar::closeRequested);

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(24, 0, 8, 0);
    m_row->setSpacing(8);
    // Only the title has a stretch factor, so spare width goes to it and the other items stay at
    // the right.
    m_row->addWidget(m_title, 1);
    m_row->addWidget(m_timestamp, 0, Qt::AlignVCenter);
    m_row->addWidget(m_minimize, 0, Qt::AlignVCenter);
    m_row->addWidget(m_close, 0, Qt::AlignVCenter);
}

void CompactBriefToolbar::setState(const State& state)
{
    // The state's `now` takes part in the comparison, so a later time alone still refreshes the
    // timestamp but leaves the title untouched.
    if (state == m_state)
        return;
    const bool titleChanged = state.title != m_state.title;
    m_state = state;
    if (titleChanged) {
        PlainText::setToolTip(*m_title, state.title);
        m_title->setAccessibleName(state.title);
        elideTitle();
    }
    refreshTimestamp();
}

void CompactBriefToolbar::setActions(QWidget* actions)
{
    if (actions == m_actions)
        return;
    // Deleting the old widget also takes it out of the row. The QPointer is null if that widget
    // was already destroyed elsewhere, and deleting null does nothing.
    delete m_actions.data();
    m_actions = actions;
    if (!actions)
        return;
    actions->setParent(this);
    actions->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With the title at 0, the timestamp at 1 and the minimise button at 2, the actions take index
    // 2 and the buttons move to 3 and 4.
    m_row->insertWidget(m_row->indexOf(m_minimize), actions, 0, Qt::AlignVCenter);
    // Changing a widget's parent hides it, so it has to be shown again.
    actions->show();
}

QWidget* CompactBriefToolbar::dragRegion() const { return m_title; }

void CompactBriefToolbar::refreshTimestamp()
{
    m_timestamp->setState({.generatedAt = m_state.generatedAt,
        .now = m_state.now,
        .narrow = width() < narrowBelow,
        .refreshFailed = m_state.refreshFailed,
        .stale = m_state.stale,
        .explanation = m_state.stalenessExplanation});
}

void CompactBriefToolbar::elideTitle()
{
    const QFontMetrics metrics(m_title->font());
    // Cuts from the stored title, not from the label's text, so a shortened title grows back when
    // the bar widens.
    m_title->setText(metrics.elidedText(m_state.title, Qt::ElideRight, m_title->width()));
}

bool CompactBriefToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_title)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // Only observed: the event still goes on to the label.
    case QEvent::Resize:
        elideTitle();
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_dragging = true;
        Q_EMIT titleDragStarted(mouse->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_dragging)
            break;
        Q_EMIT titleDragMoved(mouse->globalPosition().toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Releasing another button while the left one is held does not end the drag.
        if (!m_dragging || mouse->button() != Qt::LeftButton)
            break;
        m_dragging = false;
        Q_EMIT titleDragFinished(mouse->globalPosition().toPoint());
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CompactBriefToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // In a bar 44 high the strip runs from 43.5 to 44, one pixel row at a device pixel ratio of 2.
    painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5),
                     BriefChromeColors::withOpacity(BriefChromeColors::primary(palette()), 0.1));
}

void CompactBriefToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Called directly because setState returns early when the state is unchanged, and a new width
    // can still flip `narrow`: 569 sets it, 570 does not.
    refreshTimestamp();
}

} // namespace tarnwick
