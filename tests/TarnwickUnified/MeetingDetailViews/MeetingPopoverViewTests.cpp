/*
 * Drives the meeting detail widgets as a user would, by clicking buttons, opening menus and
 * choosing entries, and then checks the widgets, the model and the clipboard. Most tests put
 * richMeeting() into a model fixture, build a view on it and call settle() so that queued rebuilds
 * and deletions happen before anything is looked up. Widgets are found by object name, which makes
 * those names part of what is tested. Since a rebuild replaces widgets, pointers are fetched anew
 * after each step that may cause one, or held in a QPointer where the deletion itself is being
 * checked.
 */
#include "TestSupport/RecordingBriefFeature.h"
#include "MeetingDetailViews/AttendeePhotoAvatar.h"
#include "MeetingDetailViews/AllMeetingDetailsSheet.h"
#include "MeetingDetailViews/AttendeeRow.h"
#include "MeetingDetailViews/DescriptionView.h"
#include "MeetingDetailViews/MeetingChooserView.h"
#include "MeetingDetailViews/MeetingDetailActions.h"
#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "MeetingDetailViews/MeetingPopoverView.h"
#include "TimelineViews/PlainText.h"

#include "AppModel/AppModel.h"
#include "AppModel/ModelMessages.h"
#include "AppModel/ModelCollaborators.h"
#include "MeetingJoin/FakeLauncher.h"
#include "TarnwickUnified/TimelineViews/MenuLook.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QImage>
#include <QLabel>
#include <QPointer>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The order matters. A collapsed guest grid shows the first four, so the names from Ed Moss on are
// the text expected when it is expanded, and Bo is the first cell.
const char* const names[] = {"Bo Chen", "Ana Lima", "Cy Park", "Di Wu", "Ed Moss", "Fay Tan", "Gus Roy", "Hal Ito",
    "Ivy Ng", "Jo Kim"};

QList<Attendee> tenGuests()
{
    QList<Attendee> list;
    for (const char* name : names) {
        const QString text = QString::fromUtf8(name);
        list.push_back({.id = text, .name = text,
            .email = text.section(QLatin1Char(' '), 0, 0).toLower() + QStringLiteral("@example.com"),
            .response = InvitationResponse::accepted});
    }
    return list;
}

QString longDescription()
{
    // Twelve items make the text far longer than the five lines shown at first, so reading it in
    // full has to change the panel's height.
    QString html = QStringLiteral("<p>Quarterly <b>planning</b> review.</p><ul>");
    for (int i = 1; i <= 12; ++i)
        html += QStringLiteral("<li>Agenda item %1: budgets, hiring and the roadmap</li>").arg(i);
    return html + QStringLiteral("</ul><p>Notes: <a href=\"https://docs.example.com/notes\">shared doc</a></p>");
}

Event richMeeting()
{
    Event event = TimelineModel::meeting("m", "Planning & Review", 30, 90);
    event.attendees = tenGuests();
    event.detail = longDescription();
    event.location = QStringLiteral("Room 4");
    // The position in this list gives the number in the conferencing row's name: Zoom is row 0 and
    // Meet row 1. The parse results are dereferenced unchecked, so these literals must be valid
    // links.
    event.links = {*WebLink::parse(QStringLiteral("https://zoom.us/j/123456789")),
        *WebLink::parse(QStringLiteral("https://meet.google.com/abc-defg-hij"))};
    event.calendarURL = WebLink::parse(QStringLiteral("https://calendar.google.com/calendar/event?eid=abc"));
    // The first attachment has a usable title and an https link; the second has a title that
    // counts as none and a plain http link, which leaves its button disabled.
    event.attachments = std::vector<EventAttachment>{
        {.id = QStringLiteral("a1"), .title = QStringLiteral("Deck.PDF"),
            .url = *WebLink::parse(QStringLiteral("https://drive.example.com/deck"))},
        {.id = QStringLiteral("a2"), .title = QStringLiteral("  NONAME "),
            .url = *WebLink::parse(QStringLiteral("http://plain.example.com/file"))}};
    return event;
}

// Gives the first match among the descendants, or null when none has both the name and the type T.
// Where several widgets share a name, as guest rows do, findChildren is used instead.
template <class T = QWidget>
T* named(const QWidget& root, const QString& name)
{
    return root.findChild<T*>(name);
}

// The offset is measured from the top of root, so widgets with different parents can be compared.
// A missing widget gives -1.
int top(const QWidget& root, const QString& name)
{
    const QWidget* widget = named(root, name);
    return widget ? widget->mapTo(&root, QPoint(0, 0)).y() : -1;
}

void settle()
{
    // The tests run no event loop, so deferred deletions are sent by hand.
    for (int i = 0; i < 3; ++i) {
        // Queued work runs first and the deletions it requested follow. The passes are repeated
        // because handling one event may queue another, such as a rebuild after a menu has closed.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Records what the desktop was asked to open.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    // URL handlers are registered for the whole process, one per scheme, and Qt calls the slot
    // through its name. The text "open" therefore has to match the slot below, and the class needs
    // Q_OBJECT.
    OpenedLinks()
    {
        for (const char* scheme : {"https", "http", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // Without this a later test opening a link would be sent to a destroyed recorder.
    ~OpenedLinks() override
    {
        for (const char* scheme : {"https", "http", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

// A closed menu can linger under the same name until its deferred deletion, so only a visible one
// is returned, or null if there is none.
QMenu* openMenu(const QWidget& root, const QString& name)
{
    for (QMenu* menu : root.findChildren<QMenu*>(name))
        if (menu->isVisible())
            return menu;
    return nullptr;
}

// Compares the raw text of the entry, including any doubled ampersand. The result is null when
// nothing matches, and some callers trigger it without a check.
QAction* action(QMenu& menu, const QString& text)
{
    for (QAction* entry : menu.actions())
        if (entry->text() == text)
            return entry;
    return nullptr;
}

} // namespace

TEST(MeetingPopoverView, RendersTheSectionsInOrderAndTogglesTheDescription)
{
    Settings costs;
    // Switched on here so that the cost row checked further down doesn't depend on the default
    // setting.
    costs.meetingCostEnabled = true;
    TimelineModel fixture({richMeeting()}, costs);
    AppModel& model = *fixture.model;
    MeetingPopoverView popover(model, richMeeting(), 480);
    popover.show();
    // The guest list is opened first, since its position and its ten rows are checked below.
    popover.setGuestsExpanded(true);
    settle();

    const QStringList order{"meetingDetailsSummary", "meetingDetailsGuestList", "meetingDetailsDescriptionSection",
        "meetingDetailsLocation", "meetingDetailsConferencing", "meetingDetailsAttachments"};
    // Starting at -1 also catches a missing section: top() then returns -1, which is not greater
    // than any earlier offset.
    int previous = -1;
    for (const QString& section : order) {
        const int y = top(popover, section);
        EXPECT_GT(y, previous) << section.toStdString();
        previous = y;
    }
    EXPECT_EQ(popover.findChildren<QWidget*>(QStringLiteral("meetingDetailsGuest")).size(), 10);
    // The footer stays at the bottom; the sections scroll above it.
    EXPECT_GT(top(popover, QStringLiteral("meetingDetailsFooter")), top(popover, QStringLiteral("meetingDetailsScroll")));
    const QImage image = popover.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Pictures are written only when this variable is set. Its value is used as the folder, which
    // must exist because saving doesn't create it.
    if (qEnvironmentVariableIsSet("PELLMOOR_SAVE_RENDERS"))
        image.save(qEnvironmentVariable("PELLMOOR_SAVE_RENDERS") + QStringLiteral("/popover.png"));

    QWidget* cost = named(popover, QStringLiteral("meetingDetailsCost"));
    ASSERT_NE(cost, nullptr) << "ten guests have a cost";
    QAccessibleInterface* spokenCost = QAccessible::queryAccessibleInterface(cost);
    // Only the fixed words around the amount are checked, so a change in the estimate itself
    // doesn't break this test.
    EXPECT_TRUE(spokenCost->text(QAccessible::Name).startsWith(QStringLiteral("Estimated meeting cost, $")));
    const QString costDescription = spokenCost->text(QAccessible::Description);
    EXPECT_TRUE(costDescription.contains(QStringLiteral(" participants · "))) << costDescription.toStdString();
    EXPECT_TRUE(costDescription.endsWith(QStringLiteral("Actual costs may differ. Show estimate details")))
        << costDescription.toStdString();
    // Whatever carries a tooltip is described to a screen reader in words, not markup.
    int described = 0;
    // Goes through every descendant, so a control added later with a tooltip is covered without
    // being named here.
    for (QWidget* widget : popover.findChildren<QWidget*>()) {
        if (widget->toolTip().isEmpty())
            continue;
        ++described;
        const QString description = QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
        EXPECT_FALSE(description.contains(QStringLiteral("<qt>")) || description.contains(QStringLiteral("<p>")))
            << widget->objectName().toStdString() << ": " << description.toStdString();
    }
    // Keeps the loop from passing without having examined anything, as it would if the tooltips
    // disappeared.
    EXPECT_GE(described, 3);
    // Two conference links: no Join button, two conferencing rows.
    EXPECT_EQ(named(popover, QStringLiteral("meetingDetailsJoin")), nullptr);
    EXPECT_NE(named(popover, QStringLiteral("meetingDetailsConference-0")), nullptr);
    EXPECT_NE(named(popover, QStringLiteral("meetingDetailsConference-1")), nullptr);
    // Attachments: the PDF by its extension, the nameless one, an unsafe link disabled.
    auto* deck = named<QAbstractButton>(popover, QStringLiteral("meetingDetailsAttachment-a1"));
    // The stored title "  NONAME " is treated as no title, in spite of its spaces and capitals,
    // and the button gets substitute text.
    auto* noname = named<QAbstractButton>(popover, QStringLiteral("meetingDetailsAttachment-a2"));
    ASSERT_TRUE(deck && noname);
    EXPECT_TRUE(deck->isEnabled());
    EXPECT_EQ(noname->text(), QStringLiteral("Untitled attachment"));
    EXPECT_FALSE(noname->isEnabled());

    // The description is cut to five lines until it is read in full.
    auto* toggle = named<QAbstractButton>(popover, QStringLiteral("meetingDetailsDescription"));
    auto* text = named<DescriptionView>(popover, QStringLiteral("meetingDetailsDescriptionText"));
    ASSERT_TRUE(toggle && text);
    EXPECT_EQ(toggle->text(), QStringLiteral("Read full description"));
    EXPECT_EQ(text->lineLimit(), 5);
    // Taken while the text is cut, to compare with the height after expanding.
    const int cutHeight = popover.preferredHeight();
    toggle->click();
    settle();
    // Both are looked up again because the click may rebuild the panel, and settle() then deletes
    // the old widgets.
    toggle = named<QAbstractButton>(popover, QStringLiteral("meetingDetailsDescription"));
    text = named<DescriptionView>(popover, QStringLiteral("meetingDetailsDescriptionText"));
    ASSERT_TRUE(toggle && text);
    EXPECT_EQ(toggle->text(), QStringLiteral("Show less"));
    EXPECT_EQ(text->lineLimit(), std::nullopt);
    EXPECT_GT(popover.preferredHeight(), cutHeight);
    toggle->click();
    settle();
    EXPECT_EQ(named<QAbstractButton>(popover, QStringLiteral("meetingDetailsDescription"))->text(),
        QStringLiteral("Read full description"));

    // The frames are keyed by object name, so a renamed control would drop out of the lookup.
    const auto frames = popover.controlFrames();
    EXPECT_TRUE(frames.contains(QStringLiteral("meetingDetailsClose")));
    EXPECT_TRUE(frames.contains(QStringLiteral("meetingDetailsOverflow")));
    EXPECT_TRUE(frames.contains(QStringLiteral("meetingDetailsCalendar")));
}

TEST(MeetingPopoverView, OneLinkOffersTheJoinButtonNamedForTheProvider)
{
    Event event = richMeeting();
    // Removes the Meet link and leaves Zoom as the only one, the case in which a single Join
    // button replaces the conferencing rows.
    event.links.pop_back();
    // The location now repeats the link's text. It must not appear a second time as a place.
    event.location = event.links.front().text();
    TimelineModel fixture({event});
    MeetingPopoverView popover(*fixture.model, event, 480);
    popover.show();
    settle();

    if (qEnvironmentVariableIsSet("PELLMOOR_SAVE_RENDERS"))
        popover.grab().save(qEnvironmentVariable("PELLMOOR_SAVE_RENDERS") + QStringLiteral("/one-link.png"));
    auto* join = named<QAbstractButton>(popover, QStringLiteral("meetingDetailsJoin"));
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->text(), QStringLiteral("Join Zoom"));
    EXPECT_EQ(named(popover, QStringLiteral("meetingDetailsConferencing")), nullptr);
    EXPECT_EQ(named(popover, QStringLiteral("meetingDetailsLocation")), nullptr)
        << "a location that is the conference link is offered as the link";
}

TEST(MeetingPopoverView, ABareMeetingAtItsOwnHeightShowsItsWholeTitle)
{
    // No guests, description or links: only the summary and the footer. The
    // scroll area's own minimum used to squeeze the title to a few pixels.
    const Event event = TimelineModel::meeting("b", "Design review", 30, 60);
    TimelineModel fixture({event});
    MeetingPopoverView popover(*fixture.model, event, 480);
    // The panel is given exactly the height it asks for, which is the tightest case: if the
    // preferred height were too small, the title would be the part to lose room.
    popover.resize(480, popover.preferredHeight());
    popover.show();
    settle();

    const auto* title = named(popover, QStringLiteral("meetingDetailsTitle"));
    ASSERT_NE(title, nullptr);
    // At least one full text line must fit into the title's height.
    EXPECT_GE(title->height(), title->fontMetrics().height());
}

TEST(MeetingPopoverView, ShortPanelsScrollTheSummaryWithTheSections)
{
    Event event = richMeeting();
    TimelineModel fixture({event});
    // 420 is the boundary itself and still counts as tall; 300 below is clearly under it.
    MeetingPopoverView tall(*fixture.model, event, 480, {.availableHeight = 420});
    EXPECT_FALSE(tall.compact()) << "420 or more is never compact";

    MeetingPopoverView low(*fixture.model, event, 480, {.availableHeight = 300});
    low.show();
    settle();
    EXPECT_TRUE(low.compact());
    const QWidget* sections = named(low, QStringLiteral("meetingDetailsSections"));
    ASSERT_NE(sections, nullptr);
    // In the compact form the summary and its actions are inside the scrolled part, so they no
    // longer take fixed space above the sections.
    EXPECT_TRUE(sections->isAncestorOf(named(low, QStringLiteral("meetingDetailsSummary"))));
    EXPECT_TRUE(sections->isAncestorOf(named(low, QStringLiteral("meetingDetailsActions"))));
    // The header bar above them holds the close button alone.
    const auto closes = low.findChildren<QWidget*>(QStringLiteral("meetingDetailsClose"));
    // Exactly one close button may exist, and it has to lie outside the scrolled part so that it
    // stays in view at any scroll position.
    ASSERT_EQ(closes.size(), 1);
    EXPECT_FALSE(sections->isAncestorOf(closes.front()));

    // Outside demo mode the initial expansion asks for nothing.
    MeetingPopoverView initial(*fixture.model, event, 480, {.initiallyExpanded = true});
    EXPECT_FALSE(initial.guestsExpanded());
    EXPECT_FALSE(initial.descriptionExpanded());
}

TEST(MeetingPopoverView, OnlySafeDescriptionLinksOpen)
{
    Event event = richMeeting();
    TimelineModel fixture({event});
    MeetingPopoverView popover(*fixture.model, event, 480);
    popover.show();
    settle();
    // Created before the first link is activated, so the requests land in this list and no real
    // browser is started.
    OpenedLinks opened;
    auto* text = named<DescriptionView>(popover, QStringLiteral("meetingDetailsDescriptionText"));
    ASSERT_NE(text, nullptr);
    // The text widget must not follow links itself. Then the only route is the signal, and the
    // popover decides what is opened.
    EXPECT_FALSE(text->openLinks());
    // Each address is refused for a different trait: plain http, a scheme other than https, a user
    // name and password in the address, and an explicit port.
    for (const char* unsafe : {"http://example.com/a", "mailto:bo@example.com", "https://user:pw@example.com/",
             "https://example.com:8443/"})
        Q_EMIT text->anchorClicked(QUrl(QString::fromLatin1(unsafe)));
    EXPECT_TRUE(opened.urls.isEmpty());
    // A refused link is ignored quietly and leaves no message in the model.
    EXPECT_TRUE(fixture.model->messages().action().isEmpty());
    Q_EMIT text->anchorClicked(QUrl(QStringLiteral("https://docs.example.com/notes")));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://docs.example.com/notes"))});

    // A safe attachment opens; an unsafe one is disabled and would open nothing.
    opened.urls.clear();
    // The list was emptied just before, so it must hold the attachment's address alone after this
    // click.
    named<QAbstractButton>(popover, QStringLiteral("meetingDetailsAttachment-a1"))->click();
    settle();
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://drive.example.com/deck"))});
    // The disabled button can't be clicked into action, so the function behind it is called
    // directly. It must refuse the address by itself and say so by returning false.
    EXPECT_FALSE(MeetingDetailActions::openLink(*fixture.model, QUrl(QStringLiteral("http://plain.example.com/file")),
        MeetingDetailActions::LinkSource::attachment));
    // Still the one address from the attachment that did open.
    EXPECT_EQ(opened.urls.size(), 1);
}

TEST(MeetingPopoverView, ALookAlikeHostIsNamedInItsAsciiForm)
{
    // The first host mixes two Cyrillic letters into Latin ones and must be shown in its xn--
    // form, where the imitation is visible. A host wholly in Latin or wholly in Cyrillic keeps its
    // readable form, so other scripts aren't penalised as such.
    struct Case {
        const char* detail;
        const char* label;
    } cases[] = {
        {"https://z\u043E\u043Em.com/j/1234567", "Open link \u00B7 xn--zm-fmca.com"},
        {"https://zoom.us/j/1234567", "Open link \u00B7 zoom.us"},
        {"https://\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/a", "Open link \u00B7 \u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444"},
    };
    for (const Case& c : cases) {
        Event event = TimelineModel::meeting("l", "Sync", 30, 60);
        event.detail = QString::fromUtf8(c.detail);
        TimelineModel fixture({event});
        MeetingPopoverView popover(*fixture.model, event, 480);
        // The button already exists after construction, so neither show() nor settle() is needed.
        const auto* open = named<QAbstractButton>(popover, QStringLiteral("meetingDetailsDescriptionLink"));
        ASSERT_NE(open, nullptr) << c.detail;
        EXPECT_EQ(open->text(), QString::fromUtf8(c.label)) << c.detail;
    }
}

TEST(MeetingPopoverView, MenusOpenWithoutBlockingAndRebuildsWaitForThem)
{
    Event event = richMeeting();
    TimelineModel fixture({event});
    AppModel& model = *fixture.model;
    MeetingPopoverView popover(model, event, 480);
    popover.show();
    settle();

    // A QPointer becomes null when its widget is deleted, so it tells whether a rebuild has
    // replaced the button.
    QPointer<QAbstractButton> more = named<QAbstractButton>(popover, QStringLiteral("meetingDetailsOverflow"));
    ASSERT_TRUE(more);
    more->click(); // returns at once: the menu is a popup, not a nested loop
    QMenu* menu = openMenu(popover, QStringLiteral("meetingDetailsOverflowMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(popover.menuOpen());
    EXPECT_NE(action(*menu, QStringLiteral("Open meeting link")), nullptr);

    // This message would normally cause a rebuild. Rebuilding now would delete the button and the
    // open menu belonging to it, so the change has to wait.
    model.messages().setAction(QStringLiteral("Meeting link copied"));
    settle();
    EXPECT_TRUE(more) << "no rebuild while the menu is open";
    EXPECT_EQ(named(popover, QStringLiteral("meetingDetailsMessage")), nullptr);

    // Closing releases the postponed rebuild, which settle() carries out. The message set earlier
    // must then appear, showing that the update was delayed and not lost.
    menu->close();
    settle();
    EXPECT_FALSE(popover.menuOpen());
    EXPECT_FALSE(more) << "rebuilt once the menu closed";
    auto* message = named<QLabel>(popover, QStringLiteral("meetingDetailsMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Meeting link copied"));
}

TEST(MeetingPopoverView, TheOverflowMenuIsDarkAndItsIconsStandOutOnIt)
{
    Event event = richMeeting();
    TimelineModel fixture({event});
    MeetingPopoverView popover(*fixture.model, event, 480);
    popover.show();
    settle();
    named<QAbstractButton>(popover, QStringLiteral("meetingDetailsOverflow"))->click();
    QMenu* menu = openMenu(popover, QStringLiteral("meetingDetailsOverflowMenu"));
    ASSERT_NE(menu, nullptr);
    // The colours come from the menu as it is shown, so the popover's styling is included.
    const MenuLook look = tarnwick::testing::menuLook(*menu);
    EXPECT_LT(tarnwick::testing::relativeLuminance(look.ground), 0.05) << look.ground.name().toStdString();
    EXPECT_GE(look.icons, 2);
    // With no contrast value the fallback 0 fails the check, so icons that could not be assessed
    // don't pass unnoticed.
    EXPECT_GE(look.weakestIconContrast.value_or(0), 4.5);
    menu->close();
    settle();
}

TEST(MeetingPopoverView, OverflowActionsReachTheModel)
{
    Event event = richMeeting();
    TimelineModel fixture({event});
    AppModel& model = *fixture.model;
    int dismissed = 0;
    // Counts the requests to close the details. The counter is a local taken by reference and is
    // declared before the model's user, so it remains valid throughout the test.
    model.windowHooks().dismissDetails = [&dismissed] { ++dismissed; };
    MeetingPopoverView popover(model, event, 480);
    popover.show();
    settle();

    // "All meeting details", closed again by Escape.
    named<QAbstractButton>(popover, QStringLiteral("meetingDetailsOverflow"))->click();
    QMenu* menu = openMenu(popover, QStringLiteral("meetingDetailsOverflowMenu"));
    ASSERT_NE(menu, nullptr);
    action(*menu, QStringLiteral("All meeting details"))->trigger();
    // trigger() runs the action but doesn't close the popup as a real click would. It is closed by
    // hand, as an open menu holds back rebuilds.
    menu->close();
    settle();
    ASSERT_TRUE(popover.allDetailsShown());
    auto* sheet = named(popover, QStringLiteral("meetingDetailsAllDetails"));
    ASSERT_NE(sheet, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes straight to the sheet, so the test doesn't depend on which widget has the
    // focus.
    QCoreApplication::sendEvent(sheet, &escape);
    settle();
    EXPECT_FALSE(popover.allDetailsShown());
    EXPECT_EQ(dismissed, 0) << "Escape closes the sheet, not the details";

    // "Hide for this session" hides the meeting and closes the details.
    named<QAbstractButton>(popover, QStringLiteral("meetingDetailsOverflow"))->click();
    // The first menu was closed above, so the newly opened one has to be found again.
    menu = openMenu(popover, QStringLiteral("meetingDetailsOverflowMenu"));
    ASSERT_NE(menu, nullptr);
    action(*menu, QStringLiteral("Hide for this session"))->trigger();
    menu->close();
    settle();
    EXPECT_TRUE(model.hidden().contains(QStringLiteral("m")));
    // The count covers the whole test, so hiding must have asked for exactly one closing.
    EXPECT_EQ(dismissed, 1);
}

// The model is assembled by hand here because the test needs its own launcher, which records the
// links it is asked to open.
TEST(MeetingPopoverView, ConferencingRowsJoinThroughTheirOwnLink)
{
    Event event = richMeeting();
    auto source = std::make_unique<tarnwick::testing::FixedCalendarSource>();
    Settings settings;
    settings.roles = {{QStringLiteral("work"), CalendarRole::meeting}};
    source->result = {{CalendarInfo{.id = QStringLiteral("work"), .title = QStringLiteral("Work")}}, {event}};
    auto launcher = std::make_unique<FakeLauncher>();
    // Taken before the pointer is moved into the model. Moving a unique_ptr leaves the object
    // where it is, so the reference keeps working for as long as its new owner keeps the launcher.
    FakeLauncher& opened = *launcher;
    AppModel model(std::move(source),
        ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(settings),
            .clock = std::make_unique<tarnwick::testing::FixedClock>(TimelineModel::start),
            .scheduler = std::make_unique<ManualTaskScheduler>(),
            .features = {.briefFeature = [](auto) { return std::make_unique<RecordingBriefFeature>(std::nullopt); }},
            .checkRun = false,
            .random = [] { return 0.5; },
            .launcher = std::move(launcher),
            .screenScale = [] { return 1.0; }});
    model.systemTimeZoneChanged(QTimeZone::utc());
    // Loads the event from the source into the model before the popover is built. A popover whose
    // event is unknown to the model shows only that the meeting is unavailable, without
    // conferencing rows.
    model.calendarConnection().refreshNow();

    MeetingPopoverView popover(model, event, 480);
    popover.show();
    settle();
    named<QAbstractButton>(popover, QStringLiteral("meetingDetailsConference-1"))->click();
    // Joining may take several queued steps, so more turns are allowed than after an ordinary
    // click.
    for (int i = 0; i < 5; ++i)
        settle();
    // The size is asserted because front() on an empty list would be undefined; the model's
    // message is printed to explain a failed join.
    ASSERT_EQ(opened.opened().size(), 1u) << model.messages().action().toStdString();
    EXPECT_EQ(opened.opened().front().host(), QStringLiteral("meet.google.com")) << "the second row's link";
}

TEST(MeetingPopoverView, ClosingFromItsOwnButtonsIsSafeWhenTheHostDeletesTheDetails)
{
    Event event = richMeeting();
    // With this category and neither links nor a calendar address, the panel offers the Hide
    // button that the test needs.
    event.category = Category::context;
    event.links.clear();
    event.calendarURL.reset();
    TimelineModel fixture({event});
    AppModel& model = *fixture.model;
    // A host that deletes the details at once when asked to close them.
    auto* popover = new MeetingPopoverView(model, event, 480);
    QPointer<MeetingPopoverView> alive(popover);
    // The QPointer is null once the panel is gone, and deleting null does nothing, so a second
    // call to the hook is harmless.
    model.windowHooks().dismissDetails = [&alive] { delete alive.data(); };
    popover->show();
    settle();

    auto* hide = named<QAbstractButton>(*popover, QStringLiteral("meetingDetailsHide"));
    ASSERT_NE(hide, nullptr);
    hide->click(); // the click finishes before the model closes anything
    // The panel must survive the click itself. Were it deleted inside the handler, control would
    // return into the button's own destroyed object.
    EXPECT_TRUE(alive);
    // The postponed closing happens here, and the host's deletion with it.
    settle();
    EXPECT_FALSE(alive);
    EXPECT_TRUE(model.hidden().contains(QStringLiteral("m")));
}

TEST(MeetingPopoverView, GuestMenuTreatsAnAddressAsAMailingListAndBack)
{
    Event event = richMeeting();
    TimelineModel fixture({event});
    AppModel& model = *fixture.model;
    MeetingPopoverView popover(model, event, 480);
    popover.show();
    popover.setGuestsExpanded(true);
    settle();

    // Bo's row, wherever it is: a mailing list moves after the people.
    const auto chooseOnFirstGuest = [&](const QString& title) {
        // The row is found by its address label on every call, since changing the setting rebuilds
        // the rows and moves this guest.
        QWidget* bo = nullptr;
        for (QWidget* row : popover.findChildren<QWidget*>(QStringLiteral("meetingDetailsGuest")))
            for (QLabel* label : row->findChildren<QLabel*>())
                if (label->text() == QStringLiteral("bo@example.com"))
                    bo = row;
        // An ASSERT in here leaves only the lambda, not the test, so the settings checks after
        // each call still run and would fail as well.
        ASSERT_NE(bo, nullptr);
        // Emits the signal that a right click would cause, so no mouse event or exact position is
        // needed.
        Q_EMIT bo->customContextMenuRequested(QPoint(4, 4));
        QMenu* menu = openMenu(popover, QStringLiteral("meetingDetailsGuestMenu"));
        ASSERT_NE(menu, nullptr);
        QAction* item = action(*menu, title);
        // Collected only for the failure message, to show which entries the menu did have.
        QStringList offered;
        for (QAction* entry : menu->actions())
            offered << entry->text();
        ASSERT_NE(item, nullptr) << title.toStdString() << " among " << offered.join(u',').toStdString();
        item->trigger();
        menu->close();
        settle();
    };
    chooseOnFirstGuest(QStringLiteral("Treat as mailing list"));
    // The address is stored in the form the lookup uses; the second choice must take it out again
    // and leave the list empty.
    EXPECT_EQ(model.settings().confirmedMailingListEmails, QStringList{QStringLiteral("bo@example.com")});
    EXPECT_EQ(model.interactionEvents(), nullptr);
    chooseOnFirstGuest(QStringLiteral("Treat as individual"));
    EXPECT_TRUE(model.settings().confirmedMailingListEmails.isEmpty());
}

TEST(MeetingPopoverView, GoneEventSaysSoAndMeetingTitlesKeepTheirAmpersand)
{
    Event event = richMeeting();
    // The model holds no events, yet the popover is handed one. This is the state after a meeting
    // has vanished from the calendar while its details are wanted.
    TimelineModel fixture({});
    MeetingPopoverView popover(*fixture.model, event, 480);
    popover.show();
    settle();
    EXPECT_FALSE(popover.available());
    ASSERT_NE(named(popover, QStringLiteral("meetingDetailsUnavailable")), nullptr);
    // No overflow menu is offered, as its actions would concern a meeting that the model no longer
    // has.
    EXPECT_EQ(named(popover, QStringLiteral("meetingDetailsOverflow")), nullptr);
    // Even the short notice gets at least the smallest fitting height.
    EXPECT_GE(popover.preferredHeight(), MeetingPopoverView::minimumFittingHeight);

    // In a menu entry "&" would be a mnemonic.
    TimelineModel present({event});
    MeetingPopoverView details(*present.model, event, 480);
    // A label shows the title as it is, with one ampersand; only button and menu texts need it
    // doubled.
    EXPECT_EQ(named<QLabel>(details, QStringLiteral("meetingDetailsTitle"))->text(), QStringLiteral("Planning & Review"));
}

TEST(MeetingPopoverView, AGuestKnownOnlyByAddressIsNamedAndLetteredFromIt)
{
    // As the sources give such a guest: the placeholder, or the address itself.
    for (const QString& name : {QStringLiteral("Unnamed participant"), QStringLiteral("ines.vartan@example.org")}) {
        SCOPED_TRACE(name.toStdString());
        Event event = TimelineModel::meeting("m", "Sync", 30, 60);
        event.attendees = QList<Attendee>{
            {.id = QStringLiteral("iv"), .name = name, .email = QStringLiteral("ines.vartan@example.org")}};
        TimelineModel fixture({event});
        MeetingPopoverView popover(*fixture.model, event, 480);
        popover.show();
        popover.setGuestsExpanded(true);
        settle();

        auto* row = named(popover, QStringLiteral("meetingDetailsGuest"));
        ASSERT_NE(row, nullptr);
        QStringList texts;
        for (const QLabel* label : row->findChildren<QLabel*>())
            texts << label->text();
        // The name is made from the part before the @: "ines.vartan" is split at the dot and each
        // piece capitalised, giving "Ines Vartan" and the initials IV. Both stored names, the
        // placeholder and the address itself, must lead to the same result.
        EXPECT_TRUE(texts.contains(QStringLiteral("Ines Vartan"))) << texts.join(", ").toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("Unnamed participant")));
        auto* avatar = row->findChild<GuestAvatar*>();
        ASSERT_NE(avatar, nullptr);
        EXPECT_EQ(avatar->initialsText(), QStringLiteral("IV"));
    }
}

TEST(MeetingChooserView, OffersEachSelectedMeetingAndChoosingLeavesOne)
{
    TimelineModel fixture({TimelineModel::meeting("a", "Design & Build", 30, 60),
        TimelineModel::meeting("b", "Standup", 40, 50), TimelineModel::meeting("c", "Later", 120, 150)});
    AppModel& model = *fixture.model;
    // Selected in the order b, a to show that the selection order doesn't carry over: a starts at
    // 30 and b at 40, so a comes first. The unselected c must be left out.
    model.setSelected({QStringLiteral("b"), QStringLiteral("a")});
    const auto events = MeetingChooserView::selectedEvents(model.selected(), model.presentation());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, QStringLiteral("a")) << "timeline order";

    MeetingChooserView chooser(MeetingDetailActions::chooserActions(model), events, 480);
    EXPECT_EQ(named<QLabel>(chooser, QStringLiteral("meetingDetailsChooserHeading"))->text(),
        QStringLiteral("Choose a meeting · 2"));
    const auto choices = chooser.findChildren<QAbstractButton*>(QStringLiteral("meetingDetailsChoice"));
    ASSERT_EQ(choices.size(), 2);
    // A screen reader gets the plain title, while the visible text carries the doubled ampersand
    // that Qt draws as one.
    EXPECT_EQ(choices[0]->accessibleName(), QStringLiteral("Design & Build"));
    EXPECT_EQ(choices[0]->text(), QStringLiteral("Design && Build")) << "no mnemonic";
    // A single ampersand in a button's text would make Qt assign an Alt shortcut, so an empty
    // shortcut confirms the doubling worked.
    EXPECT_TRUE(choices[0]->shortcut().isEmpty());
    // The height must exceed 36 + 2 * 28 = 92, so the two choices can't have been left out of it.
    EXPECT_GT(chooser.preferredHeight(), 36 + 2 * 28);

    // Index 1 is b in timeline order. The click must replace the selection of two with this one
    // meeting.
    choices[1]->click();
    settle();
    EXPECT_EQ(model.selected(), QStringList{QStringLiteral("b")});
}

TEST(MeetingDetailStyle, MenuTextDoublesAmpersands)
{
    EXPECT_EQ(menuText(QStringLiteral("Planning & Review")), QStringLiteral("Planning && Review"));
    // Every ampersand is doubled regardless of its neighbours, so two become four. Text that has
    // already been through menuText must therefore not be passed again.
    EXPECT_EQ(menuText(QStringLiteral("R&&D")), QStringLiteral("R&&&&D"));
    QMenu menu;
    QAction* entry = menu.addAction(menuText(QStringLiteral("Q&A")));
    // iconText() is the entry's text with the mnemonic markers removed, so getting the original
    // back shows that the title survives the round trip.
    EXPECT_EQ(entry->iconText(), QStringLiteral("Q&A")) << "shown with its ampersand, no mnemonic";
}

TEST(AttendeeRow, CopyGuestDetailsPutsNameAndAddressOnTheClipboard)
{
    TimelineModel fixture({});
    // The empty braces pass no source revision function, which this test has no use for.
    AttendeeRow row(fixture.model->interactionState(), {}, QStringLiteral("m"), tenGuests(), false);
    row.show();
    settle();
    auto cells = row.findChildren<QWidget*>(QStringLiteral("guestCell"));
    // Ten guests, but a collapsed grid shows four.
    ASSERT_EQ(cells.size(), 4);
    // Each cell opens its own menu, which is then found as a child of that cell.
    Q_EMIT cells.front()->customContextMenuRequested(QPoint(2, 2));
    QMenu* menu = cells.front()->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Copy guest details"));
    menu->actions().front()->trigger();
    menu->close();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Bo Chen · bo@example.com"));

    // Without an address the text is the name alone, with no separator left hanging after it.
    const Attendee bare{.id = QStringLiteral("x"), .name = QStringLiteral("Room guest")};
    MeetingDetailActions::copyGuestDetails(std::span<const Attendee>(&bare, 1));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Room guest"));
}

TEST(AttendeeRow, AGuestKnownOnlyByAddressIsNamedAndLetteredFromIt)
{
    TimelineModel fixture({});
    const Attendee ines{.id = QStringLiteral("iv"), .name = QStringLiteral("Unnamed participant"),
        .email = QStringLiteral("ines.vartan@example.org")};
    AttendeeRow row(fixture.model->interactionState(), {}, QStringLiteral("m"), QList<Attendee>{ines}, false);
    auto cells = row.findChildren<QWidget*>(QStringLiteral("guestCell"));
    ASSERT_EQ(cells.size(), 1);
    // The expected text goes through the same helper as the tooltip, so the comparison concerns
    // the name and not the markup around it.
    EXPECT_EQ(cells.front()->toolTip(), PlainText::toolTip(QStringLiteral("Ines Vartan")));
    auto* avatar = cells.front()->findChild<GuestCellAvatar*>();
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->photo().initialsText(), QStringLiteral("IV"));
    // The clipboard also gets the derived name and never the placeholder.
    MeetingDetailActions::copyGuestDetails(std::span<const Attendee>(&ines, 1));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Ines Vartan · ines.vartan@example.org"));
}

TEST(AttendeeRow, AGuestCellShowsThePhotoAvatarOnAShadedCircleWithTheAcceptedMark)
{
    TimelineModel fixture({});
    AppModel& model = *fixture.model;
    // Raises the revision first, so the number expected in the avatars' identity isn't just the
    // starting value.
    model.raiseSourceRevision();
    const Attendee pending{.id = QStringLiteral("p"), .name = QStringLiteral("Pia Lund"),
        .email = QStringLiteral("pia@example.org"), .attendance = Attendance::pending};
    // A copy with the same name, so both avatars must show PL and differ only in identity and
    // attendance.
    Attendee accepted = pending;
    accepted.id = QStringLiteral("a");
    accepted.email = QStringLiteral("al@example.org");
    accepted.attendance = Attendance::accepted;
    // The revision is supplied as a function, so the row can read the current value from the model
    // and not one fixed at construction.
    AttendeeRow row(model.interactionState(), [&model] { return model.sourceRevision(); }, QStringLiteral("m"),
        QList<Attendee>{pending, accepted}, false);
    row.resize(440, 200);
    row.show();
    settle();

    // Shaded, not flat: lighter at the upper left than at the lower right.
    const auto cells = row.findChildren<QWidget*>(QStringLiteral("guestCell"));
    ASSERT_EQ(cells.size(), 2);
    QWidget* circle = nullptr;
    // Only direct children are searched, as widgets deeper inside may have the same size. If
    // several match, the last one is kept.
    for (QWidget* child : cells[0]->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        circle = child->size() == QSize(32, 32) ? child : circle;
    ASSERT_NE(circle, nullptr) << "a 32 point avatar";
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new image has undefined pixels, so it is cleared before the circle is drawn on it.
    image.fill(Qt::transparent);
    circle->render(&image);
    const QColor upperLeft = image.pixelColor(7, 10);
    const QColor lowerRight = image.pixelColor(20, 28);
    // The colour runs diagonally from the upper left to the lower right, and the share travelled
    // is (x + y) / 64. Pixel (7, 10) gives 17 / 64, so red is 87 - 36 * 17 / 64, about 77. Pixel
    // (20, 28) gives 48 / 64, so red is 60 and blue 114. The tolerance of 4 absorbs rounding.
    EXPECT_NEAR(upperLeft.red(), 0x57 - (0x57 - 0x33) * 17.0 / 64, 4);
    EXPECT_NEAR(lowerRight.red(), 0x57 - (0x57 - 0x33) * 48.0 / 64, 4);
    EXPECT_NEAR(lowerRight.blue(), 0x93 - (0x93 - 0x67) * 48.0 / 64, 4);

    // The photo avatar, scoped to the model's sources, and the mark only
    // for the guest who accepted.
    const auto avatars = row.findChildren<GuestCellAvatar*>();
    ASSERT_EQ(avatars.size(), 2);
    for (GuestCellAvatar* avatar : avatars) {
        // The identity begins with the revision and a bar, so an avatar from an earlier state of
        // the sources can't be taken for the same one.
        EXPECT_TRUE(avatar->photo().identity().startsWith(QString::number(model.sourceRevision()) + u'|'));
        EXPECT_EQ(avatar->photo().initialsText(), QStringLiteral("PL"));
    }
    // The avatars follow the order of the guests: pending first, accepted second.
    EXPECT_FALSE(avatars[0]->acceptedMark());
    EXPECT_TRUE(avatars[1]->acceptedMark());
}

TEST(AttendeeRow, OneGridIsExpandedAtATime)
{
    TimelineModel fixture({});
    AppModel& model = *fixture.model;
    // Both rows share one interaction state, which holds a single expanded id. Expanding one
    // therefore collapses the other without the rows knowing of each other.
    AttendeeRow a(model.interactionState(), {}, QStringLiteral("a"), tenGuests(), false);
    AttendeeRow b(model.interactionState(), {}, QStringLiteral("b"), tenGuests(), false);
    auto* more = a.findChild<QAbstractButton*>(QStringLiteral("guestGridToggle"));
    ASSERT_NE(more, nullptr);
    // Ten guests less the four in the grid.
    EXPECT_EQ(more->text(), QStringLiteral("+6 more"));
    more->click();
    settle();
    EXPECT_TRUE(a.expanded());
    ASSERT_NE(a.findChild<QLabel*>(QStringLiteral("guestGridMore")), nullptr);
    // The remaining guests are listed by name in their original order.
    EXPECT_EQ(a.findChild<QLabel*>(QStringLiteral("guestGridMore"))->text(),
        QStringLiteral("Ed Moss, Fay Tan, Gus Roy, Hal Ito, Ivy Ng, Jo Kim"));
    EXPECT_EQ(a.findChild<QAbstractButton*>(QStringLiteral("guestGridToggle"))->text(), QStringLiteral("Show fewer"));

    // Uses the static function that changes the shared state directly; b must report the change
    // without having been clicked.
    AttendeeRow::toggle(model.interactionState(), QStringLiteral("b"));
    EXPECT_TRUE(b.expanded());
    EXPECT_FALSE(a.expanded());
    // Toggling the id that is already expanded clears the state, so no grid is open.
    AttendeeRow::toggle(model.interactionState(), QStringLiteral("b"));
    EXPECT_EQ(model.interactionState().expandedAttendeeID(), std::nullopt);

    // The compact form has no toggle, whatever the number of guests.
    AttendeeRow compact(model.interactionState(), {}, QStringLiteral("c"), tenGuests(), true);
    EXPECT_EQ(compact.findChild<QAbstractButton*>(QStringLiteral("guestGridToggle")), nullptr);
    // Being the organizer takes precedence over having accepted, and an unknown attendance gives
    // no status at all.
    EXPECT_EQ(AttendeeRow::cellStatus(Attendee{.organizer = true, .attendance = Attendance::accepted}),
        QStringLiteral("Organizer"));
    EXPECT_EQ(AttendeeRow::cellStatus(Attendee{.attendance = Attendance::unknown}), std::nullopt);
}

TEST(AllMeetingDetailsSheet, ListsWhatTheCalendarSupplied)
{
    TimelineModel fixture({});
    const AppModel& model = *fixture.model;
    // The sheet receives its time formatting as a function, so the test uses the model's own
    // without building the sheet widget.
    const auto timeText = [&model](Instant instant, bool dated) { return model.timeText(instant, dated); };
    using Kind = AllMeetingDetailsSheet::LineKind;

    Event bare = TimelineModel::meeting("m", "Sync", 0, 30);
    // The description is emptied explicitly so that it can't add a line to the two expected.
    bare.detail = QString();
    auto lines = AllMeetingDetailsSheet::lines(bare, timeText);
    ASSERT_EQ(lines.size(), 2u) << "title and times only";
    EXPECT_EQ(lines[0], (AllMeetingDetailsSheet::Line{Kind::title, "Sync"}));
    EXPECT_TRUE(lines[1].text.contains(QStringLiteral(" – ")));

    Event full = bare;
    // Blank but not empty: the line still appears and keeps both spaces after the label, so the
    // sheet shows the value as supplied.
    full.location = QStringLiteral("  ");
    full.attendees = QList<Attendee>{{.id = "1", .name = "Bo"},
        {.id = "2", .name = "Cy", .attendance = Attendance::declined},
        {.id = "3", .name = "Di", .email = QStringLiteral("di@example.com"), .response = InvitationResponse::tentative,
            .attendance = Attendance::pending}};
    const WebLink zoom = *WebLink::parse(QStringLiteral("https://zoom.us/j/1"));
    full.links = {zoom};
    // The same link is placed in both lists on purpose. It must be listed twice, since the lists
    // are shown one after the other without removing repeats.
    full.otherLinks = {zoom};
    full.dialIn = {QStringLiteral("+1 555 0100")};
    full.reminders = {QStringLiteral("10 minutes before"), QStringLiteral("At start")};
    lines = AllMeetingDetailsSheet::lines(full, timeText);
    QStringList texts;
    for (const auto& line : lines)
        texts << line.text;
    // The first two lines, title and times, were checked above and are skipped. Bo has neither
    // address nor attendance, so only the name remains. Di's tentative response is ignored in
    // favour of the pending attendance, giving "Pending" where the guest list would say "Maybe".
    EXPECT_EQ(texts.mid(2), (QStringList{"Location:   ", "Bo", "Cy · Declined", "Di · di@example.com · Pending",
                                "https://zoom.us/j/1", "https://zoom.us/j/1", "+1 555 0100",
                                "Reminders: 10 minutes before · At start"}));
}

#include "MeetingPopoverViewTests.moc"
