/*
 * Builds the list shown while several meetings are selected and reports what the user picks.
 * selectedEvents() filters the presented events, the constructor turns a list of events into
 * buttons, and clicks and Escape end in the callbacks of m_actions. The events are not kept after
 * construction, so a changed selection needs a new view.
 */
#include "MeetingDetailViews/MeetingChooserView.h"

#include "AppModel/PresentationState.h"
#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace tarnwick {

std::vector<Event> MeetingChooserView::selectedEvents(const QStringList& selected, PresentationState& presentation)
{
    std::vector<Event> events;
    // Walks the presented events and not `selected`, which gives the result their order. A
    // selected id without a presented event is dropped, so the result can be shorter than the
    // selection, even empty.
    for (const Event& event : presentation.presentedEvents())
        if (selected.contains(event.id))
            events.push_back(event);
    return events;
}

MeetingChooserView::MeetingChooserView(Actions actions, std::vector<Event> events, double width, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("meetingDetailsChooser"));
    // Without this the Window colour set below would not be painted as the background.
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, MeetingDetailPalette::background());
    colors.setColor(QPalette::WindowText, MeetingDetailPalette::primary());
    setPalette(colors);
    // Rounded up and at least one pixel: 300.2 becomes 301, and zero or a negative width becomes
    // 1. preferredHeight() measures at this width.
    setFixedWidth(int(std::ceil(std::max(width, 1.0))));
    // Focusable for Escape, but no tab stop: Tab goes round its choices.
    setFocusPolicy(Qt::ClickFocus);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // 1. Header bar: the title and the close button.
    auto* bar = new QWidget(this);
    bar->setFixedHeight(36);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    auto* title = new QLabel(QStringLiteral("Meeting info"), bar);
    title->setFont(TimelineTypeface::systemFont(16, FontWeight::semibold));
    row->addWidget(title);
    row->addStretch(1);
    auto* close = new QuietButton({}, QStringLiteral("xmark"), bar);
    close->setObjectName(QStringLiteral("meetingDetailsClose"));
    close->setAccessibleName(QStringLiteral("Close details"));
    close->setFixedSize(28, 28);
    connect(close, &QAbstractButton::clicked, this, [this] {
        // Either callback may be left empty; the click then does nothing.
        if (m_actions.close)
            m_actions.close();
    });
    row->addWidget(close);
    stack->addWidget(bar);

    // 2. The heading and one button per meeting.
    auto* list = new QWidget(this);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("Choose a meeting · ") + QString::number(events.size()), list);
    heading->setObjectName(QStringLiteral("meetingDetailsChooserHeading"));
    heading->setFont(TimelineTypeface::systemFont(TextStyle::headline));
    column->addWidget(heading);
    for (const Event& event : events) {
        auto* choice = new QuietButton(event.title, {}, list);
        choice->setObjectName(QStringLiteral("meetingDetailsChoice"));
        choice->setAccessibleName(event.title);
        choice->setColor(MeetingDetailPalette::primary());
        choice->setFont(TimelineTypeface::systemFont(TextStyle::body));
        choice->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        // The id is captured by value because `event` refers into the constructor's own list,
        // which is gone by the time of a click.
        connect(choice, &QAbstractButton::clicked, this, [this, id = event.id] {
            if (m_actions.choose)
                m_actions.choose(id);
        });
        column->addWidget(choice, 0, Qt::AlignLeft);
    }
    stack->addWidget(list);
    // Takes up spare height, so the bar and the list stay at the top when the view is taller than
    // they need.
    stack->addStretch(1);
}

int MeetingChooserView::preferredHeight() const
{
    // Nothing here wraps, so the layout may have no height for a width.
    const int height = layout()->totalHeightForWidth(width());
    // A layout without a height for width answers -1, which must not reach the caller as a height.
    return height >= 0 ? height : sizeHint().height();
}

void MeetingChooserView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (m_actions.close)
            m_actions.close();
        // Escape ends here even without a callback; other keys go to QWidget, which lets them
        // travel on to the parent.
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tarnwick
