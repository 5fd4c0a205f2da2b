/*
 * Checks that tags inside calendar text are displayed as characters and not interpreted by Qt. One
 * meeting full of tags is passed through the details popover, hover preview and status menu, whose
 * widgets are searched for text Qt would treat as HTML. The timeline canvas is tested through real
 * tooltip events, and the PlainText helpers directly.
 */
#include "AppModel/AppModel.h"
#include "AppModel/StatusTexts.h"
#include "AppModel/WidgetGeometry.h"
#include "HoverViews/HoverMeetingRow.h"
#include "HoverViews/MeetingHoverPreviewView.h"
#include "MeetingDetailViews/MeetingPopoverView.h"
#include "TimelineViews/PlainText.h"
#include "TimelineViews/TimelineCanvas.h"
#include "TimelineViews/TimelineScene.h"
#include "Windows/NativeStatusMenu.h"

#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Each names a local file: read as markup, Qt's document would load it.
const QString image = QStringLiteral(R"(<img src="file:///proc/self/pagemap">)");

// Puts tags in the title, location, attendee names and attachment title, so a view showing any of
// them is tested. The detail stays plain.
Event hostileMeeting()
{
    Event event = TimelineModel::meeting("h", image + QStringLiteral("Budget review"), 10, 40);
    event.location = image + QStringLiteral("Room 4");
    event.detail = QStringLiteral("Agenda");
    event.attendees = {
        {.id = "a", .name = image + QStringLiteral("Ana Lima"), .email = "ana@example.com"},
        {.id = "b", .name = QStringLiteral("<b>Bo</b> Chen"), .email = "bo@example.com"},
    };
    event.links = {*WebLink::parse(QStringLiteral("https://zoom.us/j/123456789"))};
    event.attachments = std::vector<EventAttachment>{{.id = QStringLiteral("a1"), .title = image + QStringLiteral("Deck"),
        .url = *WebLink::parse(QStringLiteral("https://drive.example.com/deck"))}};
    return event;
}

// Whether Qt would lay out `text` as HTML where it is shown.
bool readAsMarkup(const QString& text, Qt::TextFormat format)
{
    // With AutoText, Qt guesses from the content: "<b>Bo</b> Chen" counts as markup, "Room 4" does
    // not. Under PlainText the same tags are harmless characters.
    return format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
}

// Every text of `root`'s widgets and actions that Qt would read as markup and
// that still holds the calendar's tags.
QStringList markupFrom(const QWidget& root)
{
    QStringList found;
    const auto check = [&](const QString& where, const QString& text, Qt::TextFormat format) {
        // Both conditions matter. Rich text the app builds itself is fine as long as the
        // calendar's tags are escaped in it, because "&lt;img" does not contain "<img".
        if (readAsMarkup(text, format) && (text.contains(QStringLiteral("<img")) || text.contains(QStringLiteral("<b>"))))
            found << where + QStringLiteral(": ") + text;
    };
    // findChildren() returns descendants only, so the root is put in first.
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<QWidget*>())
        widgets << child;
    for (const QWidget* widget : widgets) {
        // A tooltip has no text format of its own, so Qt's guess applies.
        check(QStringLiteral("tooltip of ") + widget->metaObject()->className(), widget->toolTip(), Qt::AutoText);
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            check(QStringLiteral("label"), label->text(), label->textFormat());
        // An action without its own tooltip derives one from its text, so this covers menu entries
        // too.
        for (const QAction* action : widget->actions())
            check(QStringLiteral("tooltip of action ") + action->text(), action->toolTip(), Qt::AutoText);
    }
    return found;
}

} // namespace

TEST(HostileText, MeetingTextReachesNoWidgetAsMarkup)
{
    const Event meeting = hostileMeeting();
    TimelineModel fixture({meeting});
    AppModel& model = *fixture.model;

    MeetingPopoverView details(model, meeting, 480);
    EXPECT_EQ(markupFrom(details), QStringList());

    MeetingHoverPreviewView bubble({.rows = {HoverMeetingRow::make(meeting,
                              {.now = model.currentDate(), .zone = model.timeZone(), .colors = model.titleColors(),
                                  .presentation = model.presentation(), .contexts = model.timelineContextSummaries()},
                              true)}});
    EXPECT_EQ(markupFrom(bubble), QStringList());

    QMenu status;
    // The menu is filled but never opened; its entries are reached through the menu's actions.
    NativeStatusMenu::fill(status, NativeStatusMenu::describe(StatusMenuState::read(StatusInputs::read(model), model.settings(), model.calendarState()), {}, {}), {});
    EXPECT_EQ(markupFrom(status), QStringList());
}

TEST(HostileText, TheStripsHelpShowsMeetingTitlesAsWritten)
{
    // Two overlapping meetings give the strip's overlap marker a help text
    // naming both.
    Event first = hostileMeeting();
    Event second = TimelineModel::meeting("g", image + QStringLiteral("Offsite"), 20, 50);
    TimelineModel fixture({first, second});
    TimelineCanvas canvas(*fixture.model);
    // The canvas is never shown, so no layout sizes it. It gets the model's widget size before the
    // refresh that precedes reading its scene.
    canvas.resize(int(fixture.model->widgetGeometry().widgetWidth()), int(fixture.model->widgetGeometry().widgetHeight()));
    canvas.refresh();

    int helped = 0;
    for (const TimelineScene::Item& item : canvas.scene().items) {
        if (!item.help.contains(QStringLiteral("<img")))
            continue;
        ++helped;
        // The event carries the item's centre in both canvas and global coordinates. sendEvent()
        // delivers it at once, so the tooltip can be read on the next line.
        QHelpEvent help(QEvent::ToolTip, item.rect.center().toPoint(), canvas.mapToGlobal(item.rect.center().toPoint()));
        QApplication::sendEvent(&canvas, &help);
        const QString shown = QToolTip::text();
        EXPECT_FALSE(shown.isEmpty());
        // Either outcome is accepted: text Qt takes as plain, or rich text with the tag escaped.
        EXPECT_FALSE(readAsMarkup(shown, Qt::AutoText) && shown.contains(QStringLiteral("<img"))) << shown.toStdString();
        // The tooltip is shared by the whole application, so it is put away before the next item.
        QToolTip::hideText();
    }
    // Without this, a scene with no matching help would pass with nothing checked.
    EXPECT_GT(helped, 0);
}

TEST(PlainText, ToolTipsShowTheirTextAsWritten)
{
    // Mixes a tag, an ampersand, angle brackets that form no tag and a line break, each of which
    // must survive the conversion.
    const QString title = image + QStringLiteral("Q&A <1:1>\nsecond line");
    const QString tip = PlainText::toolTip(title);
    // The result must itself be recognised as rich text, or Qt would show its escapes literally.
    ASSERT_TRUE(Qt::mightBeRichText(tip));
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")));
    QTextDocument document;
    document.setHtml(tip);
    // Lets Qt's own HTML reader undo the conversion. Line separators are mapped to newlines so
    // that the break compares equal.
    EXPECT_EQ(document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')).toStdString(), title.toStdString());
    // Empty text stays empty, since any wrapping would give Qt a tooltip to show.
    EXPECT_EQ(PlainText::toolTip({}), QString());

    QLabel label;
    PlainText::setText(label, title);
    // A label can be told its format, so here the text is stored unescaped.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), title);
}
