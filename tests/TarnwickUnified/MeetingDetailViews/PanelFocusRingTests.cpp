// Keyboard focus in the details is visible, and what a screen reader reads
// of them has a name and no stray glyphs.

#include "MeetingDetailViews/AllMeetingDetailsSheet.h"
#include "MeetingDetailViews/DescriptionView.h"
#include "MeetingDetailViews/HoverIconButton.h"
#include "MeetingDetailViews/MeetingDescription.h"
#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "MeetingDetailViews/MeetingPopoverView.h"
#include "MeetingDetailViews/PanelFocusRing.h"

#include "AppModel/AppModel.h"
#include "TarnwickUnified/MeetingDetailViews/PanelReading.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QVBoxLayout>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A dark window like the panels', with a button before the control to tab from.
struct Host {
    // Declared ahead of the button because the button's initializer takes its address. The window
    // is held by value and is the parent of both controls, so destroying a Host deletes them too.
    QWidget window;
    QuietButton* before = new QuietButton(QStringLiteral("Before"), {}, &window);

    // Takes over `control` by reparenting it, so the caller passes a heap widget and must not
    // delete it afterwards.
    explicit Host(QWidget* control)
    {
        window.setAutoFillBackground(true);
        QPalette colors = window.palette();
        colors.setColor(QPalette::Window, MeetingDetailPalette::background());
        window.setPalette(colors);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        // Joining the window after `before` also puts the control after it in the tab chain: one
        // Tab from `before` lands on the control, the next wraps back round.
        control->setParent(&window);
        column->addWidget(control);
        window.resize(320, 200);
    }
};

// Fills in guests, a join link, a calendar link, a description and an attachment, because the tab
// test looks for a stop for each of them. The link literals have to parse, as most results are
// dereferenced on the spot.
Event describedMeeting()
{
    Event event = TimelineModel::meeting("m", "Launch review", 30, 90);
    event.detail = QStringLiteral("Agenda: the launch plan, the owners and the dates.");
    event.location = QStringLiteral("https://zoom.us/j/123456789");
    event.links = {*WebLink::parse(QStringLiteral("https://zoom.us/j/123456789"))};
    event.calendarURL = WebLink::parse(QStringLiteral("https://calendar.google.com/calendar/event?eid=abc"));
    QList<Attendee> guests;
    for (const char* name : {"Ana Lima", "Bo Chen", "Cy Park", "Di Wu"}) {
        const QString text = QString::fromLatin1(name);
        guests.push_back({.id = text, .name = text, .email = text.left(2).toLower() + QStringLiteral("@example.com")});
    }
    event.attendees = guests;
    // The id reappears in the object name `meetingDetailsAttachment-a1` that the tab test expects,
    // so change the two together.
    event.attachments = std::vector<EventAttachment>{{.id = QStringLiteral("a1"), .title = QStringLiteral("Plan.pdf"),
        .url = *WebLink::parse(QStringLiteral("https://drive.example.com/plan"))}};
    return event;
}

} // namespace

TEST(PanelFocusRing, EachControlRingsOnlyWhileTheKeyboardHoldsItsFocus)
{
    struct Case {
        const char* name;
        // A factory and not a widget, since each Host owns and destroys the control it is given.
        std::function<QWidget*()> make;
    };
    const Case cases[] = {
        {"quiet button", [] { return new QuietButton(QStringLiteral("Open in Calendar"), QStringLiteral("calendar")); }},
        {"quiet symbol button", [] {
             auto* close = new QuietButton({}, QStringLiteral("xmark"));
             close->setFixedSize(28, 28);
             return close;
         }},
        {"primary action", [] { return new PanelActionButton(QStringLiteral("Join Zoom"), QStringLiteral("video.fill"), true); }},
        {"action", [] { return new PanelActionButton(QStringLiteral("Meeting prep"), QStringLiteral("doc.text"), false); }},
        {"icon button", [] { return new HoverIconButton(QStringLiteral("xmark"), QStringLiteral("Close")); }},
        {"description", [] {
             auto* text = new DescriptionView(MeetingDescription::render(QStringLiteral("Agenda: plans"), true));
             text->setFixedHeight(40);
             return text;
         }},
    };
    // A failed ASSERT leaves the whole test and skips the remaining cases, while a failed EXPECT
    // lets them run. The trace names the case in either message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* control = c.make();
        Host host(control);
        ASSERT_TRUE(activate(host.window));
        ASSERT_NE(control->focusPolicy() & Qt::TabFocus, 0);
        // The two limits lie far apart on purpose: a share of 0.5 fails both the ringed and the
        // unringed check, while a few stray pixels upset neither.
        EXPECT_LT(ringShare(host.window, *control), 0.1) << "unfocused";

        // A click's focus shows no ring.
        control->setFocus(Qt::MouseFocusReason);
        settle();
        ASSERT_TRUE(control->hasFocus());
        EXPECT_LT(ringShare(host.window, *control), 0.1) << "focused by the pointer";

        // Tab to it: the ring; Tab away: gone again.
        host.before->setFocus(Qt::MouseFocusReason);
        pressTab(host.window);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_GT(ringShare(host.window, *control), 0.8) << "focused by Tab";
        EXPECT_LT(ringShare(host.window, *host.before), 0.1);
        // Also shows that the control lets Tab through: a text view that kept the key as input
        // would still have the focus below.
        pressTab(host.window);
        ASSERT_FALSE(control->hasFocus());
        EXPECT_LT(ringShare(host.window, *control), 0.1) << "after Tab moved on";
    }
}

TEST(PanelFocusRing, TabbingThroughTheDetailsRingsEveryStopInTurn)
{
    // The cost control is expected among the stops, so costs are switched on with a minimum of 2,
    // which the four guests meet.
    Settings costs;
    costs.meetingCostEnabled = true;
    costs.meetingCostMinimumParticipants = 2;
    const Event event = describedMeeting();
    TimelineModel fixture({event}, costs);
    MeetingPopoverView popover(*fixture.model, event, 480, {.availableHeight = 720});
    popover.resize(480, popover.preferredHeight());
    ASSERT_TRUE(activate(popover));

    QStringList stops;
    QWidget* first = nullptr;
    // Ends when the focus returns to the first stop. The cap of 20 only keeps a chain that never
    // comes back from looping forever.
    for (int step = 0; step < 20; ++step) {
        pressTab(popover);
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        if (focused == first)
            break;
        if (!first)
            first = focused;
        // A stop without an object name is listed by its class, so a failure message can still
        // identify it.
        const QString name = focused->objectName().isEmpty() ? QString::fromLatin1(focused->metaObject()->className())
                                                             : focused->objectName();
        stops << name;
        EXPECT_NE(focused, &popover) << "the details themselves are no tab stop: nothing would show";
        if (focused != &popover) {
            EXPECT_GT(ringShare(popover, *focused), 0.8) << name.toStdString();
        }
    }
    // Checks membership only: extra stops are allowed and the order is not compared.
    for (const char* control : {"meetingDetailsClose", "meetingDetailsGuests", "meetingDetailsJoin", "meetingDetailsCost",
             "meetingDetailsDescriptionText", "meetingDetailsAttachment-a1", "meetingDetailsCalendar",
             "meetingDetailsOverflow"})
        EXPECT_TRUE(stops.contains(QString::fromLatin1(control))) << control << " in " << stops.join(", ").toStdString();
}

TEST(PanelFocusRing, TheAllDetailsSheetRingsItsDoneButton)
{
    const Event event = describedMeeting();
    TimelineModel fixture({event});
    const AppModel& model = *fixture.model;
    // The lambda holds a reference to the fixture's model, so the fixture has to be declared
    // before the sheet and outlive it.
    AllMeetingDetailsSheet sheet(event, [&model](Instant instant, bool dated) { return model.timeText(instant, dated); }, nullptr);
    sheet.resize(420, 360);
    ASSERT_TRUE(activate(sheet));
    auto* done = sheet.findChild<QAbstractButton*>(QStringLiteral("meetingDetailsDone"));
    ASSERT_NE(done, nullptr);
    // The sheet's first control takes the focus as it shows, with no ring;
    // Tab round to Done.
    for (int step = 0; step < 6; ++step) {
        // Pressing before checking means Done's focus came from a Tab even if it held the focus at
        // the start, and only that kind of focus shows a ring.
        pressTab(sheet);
        if (done->hasFocus())
            break;
    }
    ASSERT_TRUE(done->hasFocus());
    EXPECT_GT(ringShare(sheet, *done), 0.8);
}

TEST(MeetingDetailsAccessibility, TheDescriptionIsNamedAndNoGlyphIsReadAlone)
{
    const Event event = describedMeeting();
    TimelineModel fixture({event});
    MeetingPopoverView popover(*fixture.model, event, 480, {.availableHeight = 720});
    popover.resize(480, popover.preferredHeight());
    popover.show();
    settle();

    auto* text = popover.findChild<DescriptionView*>(QStringLiteral("meetingDetailsDescriptionText"));
    ASSERT_NE(text, nullptr);
    // QAccessible owns the interface it returns, so nothing here deletes it.
    QAccessibleInterface* description = QAccessible::queryAccessibleInterface(text);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->text(QAccessible::Name), QStringLiteral("Description"));
    // The name is only the label; the words themselves come through the text interface, which is
    // null for a widget that exposes no text.
    ASSERT_NE(description->textInterface(), nullptr);
    EXPECT_TRUE(description->textInterface()->text(0, description->textInterface()->characterCount()).contains("launch plan"));

    QStringList all;
    names(QAccessible::queryAccessibleInterface(&popover), all);
    // Guards the loop below as well, which would pass without checking anything if no names had
    // been collected.
    EXPECT_TRUE(all.contains(QStringLiteral("Close details")));
    for (const QString& name : all)
        EXPECT_FALSE(decorativeOnly(name)) << "read alone: " << name.toStdString();
}
