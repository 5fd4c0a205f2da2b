/*
 * Shows everything stored about a meeting as one scrolling column of text. The work has two steps:
 * lines() flattens the event into an ordered list of kinds and strings without touching a widget,
 * and the constructor turns each entry into a label, or into a rich description view for the
 * invitation. The list is read once, so a changed event needs a new sheet. The sheet does not
 * close itself: the button and Escape emit done, and the receiver decides what follows.
 */
#include "MeetingDetailViews/AllMeetingDetailsSheet.h"

#include "MeetingDetailViews/DescriptionView.h"
#include "MeetingDetailViews/MeetingDescription.h"
#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "MeetingDetails/MeetingGuestRow.h"
#include "TimelineViews/TimelineTypeface.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

// Only the first letter changes: "accepted" becomes "Accepted". Indexing an empty string would be
// out of range, hence the test.
QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

// The order of the pushes is the order on screen. Title and times are there for every event, even
// with an empty title; the other kinds appear only when the event has something for them.
std::vector<AllMeetingDetailsSheet::Line> AllMeetingDetailsSheet::lines(const Event& event, const TimeText& timeText)
{
    std::vector<Line> result;
    result.push_back({LineKind::title, event.title});
    result.push_back({LineKind::times,
        timeText(event.start, true) + QStringLiteral(" – ") + timeText(event.end, true)});
    // Stored text as it is: only an empty location is left out.
    if (!event.location.isEmpty())
        result.push_back({LineKind::location, QStringLiteral("Location: ") + event.location});
    // A missing guest list and an empty one look the same here: neither adds a line.
    if (event.attendees) {
        for (const Attendee& attendee : *event.attendees) {
            QString line = MeetingGuestRow::readableName(attendee);
            // Email and attendance are each optional and bring their own separator, so a guest
            // with neither is just the name, with nothing trailing.
            if (attendee.email)
                line += MeetingDetailPalette::separator + *attendee.email;
            if (attendee.attendance)
                line += MeetingDetailPalette::separator + capitalised(rawText(*attendee.attendance));
            result.push_back({LineKind::attendee, line});
        }
    }
    // Heading and invitation are added together, so the heading never stands over nothing.
    if (event.detail && !event.detail->isEmpty()) {
        result.push_back({LineKind::heading, QStringLiteral("Original invitation")});
        result.push_back({LineKind::invitation, *event.detail});
    }
    // Both lists are walked in turn, `links` before `otherLinks`, one line for each entry.
    // FullyEncoded keeps special characters percent-encoded, so the copied text is a complete
    // address.
    for (const auto* list : {&event.links, &event.otherLinks})
        for (const WebLink& link : *list)
            result.push_back({LineKind::link, link.url().toString(QUrl::FullyEncoded)});
    for (const QString& line : event.dialIn)
        result.push_back({LineKind::dialIn, line});
    // All reminders share a single line, unlike the dial-in entries, which get one each.
    if (!event.reminders.isEmpty())
        result.push_back({LineKind::reminders, QStringLiteral("Reminders: ") + event.reminders.join(MeetingDetailPalette::separator)});
    return result;
}

// `event` and `timeText` are used only while the sheet is built. `openLink` is needed later, on a
// click, so the handler below keeps its own copy.
AllMeetingDetailsSheet::AllMeetingDetailsSheet(
    const Event& event, const TimeText& timeText, std::function<void(const QUrl&)> openLink, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("meetingDetailsAllDetails"));
    setAttribute(Qt::WA_StyledBackground);
    // Focusable for Escape, but no tab stop: Tab goes round its controls.
    setFocusPolicy(Qt::ClickFocus);
    // Children inherit this palette: labels draw with WindowText, text views with Text on Base.
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, MeetingDetailPalette::primary());
    colors.setColor(QPalette::Text, MeetingDetailPalette::primary());
    colors.setColor(QPalette::Base, MeetingDetailPalette::background());
    colors.setColor(QPalette::Window, MeetingDetailPalette::background());
    setPalette(colors);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(12);

    // 1. Header: the title, a spacer and "Done".
    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("All meeting details"), this);
    heading->setFont(TimelineTypeface::systemFont(TextStyle::title2));
    header->addWidget(heading);
    header->addStretch(1);
    // Drawn like the details' own buttons, focus ring included.
    auto* done = new PanelActionButton(QStringLiteral("Done"), {}, false, this);
    done->setObjectName(QStringLiteral("meetingDetailsDone"));
    connect(done, &QAbstractButton::clicked, this, &AllMeetingDetailsSheet::done);
    header->addWidget(done);
    outer->addLayout(header);
    // Escape anywhere in the sheet, whichever child has the focus.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &AllMeetingDetailsSheet::done);

    // 2. Body: one selectable line after another, scrolling.
    auto* scroll = new QScrollArea(this);
    // No tab stop of its own: it would hold the focus with nothing to show
    // for it; focusing a line inside scrolls to it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport, so long lines wrap. With the horizontal bar off,
    // anything that cannot wrap would be cut off at the side.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(9);
    for (const Line& line : lines(event, timeText)) {
        if (line.kind == LineKind::invitation) {
            // The only entry shown with formatting and live links. A click is handed to
            // `openLink`, which may be empty, and calling it then would throw.
            auto* text = new DescriptionView(MeetingDescription::render(line.text, true), body);
            text->setAccessibleName(QStringLiteral("Original invitation"));
            connect(text, &QTextBrowser::anchorClicked, this, [openLink](const QUrl& url) {
                if (openLink)
                    openLink(url);
            });
            stack->addWidget(text);
            continue;
        }
        // Stored text may look like markup, so PlainText shows it literally. Link entries are
        // therefore text to select and copy, not to click.
        auto* label = new QLabel(line.text, body);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setFont(line.kind == LineKind::title || line.kind == LineKind::heading
                ? TimelineTypeface::systemFont(TextStyle::headline)
                : TimelineTypeface::systemFont(TextStyle::body));
        stack->addWidget(label);
    }
    // Takes up spare height, so a short list stays at the top instead of spreading out.
    stack->addStretch(1);
    // QScrollArea wants the widget's layout in place before this call, so the body is filled
    // first. The scroll area owns it from here on.
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
}

void AllMeetingDetailsSheet::keyPressEvent(QKeyEvent* event)
{
    // An Escape taken by the shortcut does not arrive as a key press, so one press emits done
    // once. This branch serves an Escape delivered straight to the sheet.
    if (event->key() == Qt::Key_Escape) {
        Q_EMIT done();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AllMeetingDetailsSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 0.7));
    painter.setBrush(MeetingDetailPalette::background());
    // The stroke is centred on the outline and reaches 0.35 to each side, so an inset of 0.5 keeps
    // it whole within the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace tarnwick
