#include "AppModel/TitleColorLookup.h"
#include "MeetingDetailViews/AttendeePhotoAvatar.h"
#include "HoverViews/HoverGlassSurface.h"
#include "HoverViews/HoverText_p.h"
#include "HoverViews/HoverMeetingRow.h"
#include "Windows/MeetingHoverPreviewController.h"
#include "HoverViews/MeetingHoverPreviewView.h"
#include "HoverViews/MeetingIdentityView.h"
#include "MeetingDetailViews/MeetingDetailStyle.h"
#include "TimelineViews/PlainText.h"
#include "TimelineViews/TimelineTypeface.h"
#include "Windows/PanelTransitionCoordinator.h"
#include "TarnwickUnified/MeetingDetailViews/PanelReading.h"
#include "TarnwickUnified/TimelineViews/TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <memory>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

HoverMeetingRow::Sources rowSources(AppModel& model)
{
    return {.now = model.currentDate(), .zone = model.timeZone(), .colors = model.titleColors(),
        .presentation = model.presentation(), .contexts = model.timelineContextSummaries()};
}

void turn()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

Attendee guest(int n, InvitationResponse response = InvitationResponse::accepted)
{
    return Attendee{.id = QStringLiteral("g%1").arg(n),
        .name = QStringLiteral("Guest Number%1").arg(n),
        .email = QStringLiteral("guest%1@example.com").arg(n),
        .response = response};
}

Event withGuests(Event event, int count)
{
    QList<Attendee> guests;
    for (int i = 0; i < count; ++i)
        guests.push_back(guest(i));
    event.attendees = guests;
    return event;
}

QByteArray png(QColor color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

std::vector<Event> overlapping(int count)
{
    std::vector<Event> events;
    for (int i = 0; i < count; ++i)
        events.push_back(TimelineModel::meeting(QStringLiteral("m%1").arg(i), QStringLiteral("Meeting %1").arg(i), 30, 90));
    return events;
}

// A bubble over a wide display with the widget at its bottom.
struct Bubble {
    TimelineModel fixture;
    MeetingHoverPreviewController controller;
    QRect screen{0, 0, 1280, 700};
    QRect anchor{600, 640, 120, 40};

    explicit Bubble(std::vector<Event> events = overlapping(1))
        : fixture(std::move(events))
    {
        controller.reduceMotion = [] { return true; };
    }
    void show(const std::vector<Event>& events) { controller.show(events, *fixture.model, anchor, screen, anchor.top()); }
};

} // namespace

TEST(HoverMeetingRow, TextsOfAMeeting)
{
    TimelineModel fixture({});
    Event review = withGuests(TimelineModel::meeting("review", "Design review", 30, 120), 7);
    review.location = QStringLiteral("Room 4 ·");
    const HoverMeetingRow row = HoverMeetingRow::make(review, rowSources(*fixture.model), true);
    EXPECT_EQ(row.title, "Design review");
    EXPECT_EQ(row.color, fixture.model->titleColors().color(review)) << "the block's colour, not the calendar's";
    EXPECT_EQ(row.time, "09:30 – 11:00 · 1h 30m");
    EXPECT_EQ(row.date, "Starts in 30m");
    EXPECT_TRUE(row.startToday);
    EXPECT_EQ(row.previewLocation, "Room 4");
    EXPECT_EQ(row.locationSymbol, "mappin.and.ellipse");
    // Seven guests: four faces in the summary, three more.
    EXPECT_EQ(row.people.size(), 4u);
    EXPECT_EQ(row.additionalPeople, 3);
    EXPECT_EQ(row.guestCount, 7);
    EXPECT_EQ(row.responses, "7 accepted");
    // The timeline's context line, here the rule-based one, with its source.
    EXPECT_EQ(row.context, "Guest Number0, Guest Number1 & others");
    EXPECT_EQ(row.contextHelp, "Calendar context: Guest Number0, Guest Number1 & others");
    // Without preview the location text goes, its symbol stays.
    const HoverMeetingRow plain = HoverMeetingRow::make(review, rowSources(*fixture.model), false);
    EXPECT_TRUE(plain.previewLocation.isEmpty());
    EXPECT_TRUE(plain.previewDescription.isEmpty());
    EXPECT_TRUE(plain.context.isEmpty());
}

TEST(HoverMeetingRow, LocationsAndResponses)
{
    struct Case {
        const char* name;
        QString location;
        QString link;
        QString text;
        QString symbol;
    };
    const std::vector<Case> cases{
        {"a place", "Room 4", "", "Room 4", "mappin.and.ellipse"},
        {"provider, own link and a trailing dot", "Google Meet https://meet.google.com/abc-defg-hij ·",
            "https://meet.google.com/abc-defg-hij", "Google Meet", "mappin.and.ellipse"},
        {"a telephone label", "Tel: +44 20 7946 0000", "", "Tel: +44 20 7946 0000", "phone"},
        {"only a web link with one conference link", "https://example.com/room", "https://meet.google.com/abc-defg-hij",
            "Google Meet", "video"},
        {"nothing", "", "", "", "mappin.and.ellipse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Event event = TimelineModel::meeting("e", "E", 0, 30);
        event.location = c.location;
        if (!c.link.isEmpty())
            event.links = {*WebLink::parse(c.link)};
        EXPECT_EQ(HoverMeetingRow::location(event), (HoverMeetingRow::Location{c.text, c.symbol}));
    }

    TimelineModel fixture({});
    Event mixed = TimelineModel::meeting("m", "Mixed", 30, 60);
    mixed.attendees = QList<Attendee>{guest(1), guest(2), guest(3), guest(4, InvitationResponse::unknown)};
    EXPECT_EQ(HoverMeetingRow::make(mixed, rowSources(*fixture.model), true).responses, "3 accepted · 1 response unknown");
    mixed.attendees = QList<Attendee>{guest(1, InvitationResponse::unknown), guest(2, InvitationResponse::unknown)};
    EXPECT_EQ(HoverMeetingRow::make(mixed, rowSources(*fixture.model), true).responses, "Responses unavailable");
}

TEST(MeetingPeopleSummary, FacesThatFitAndTheOverflow)
{
    struct Case {
        const char* name;
        double width;
        int guests;
        int people;
        int additional;
        MeetingPeopleSummary::Faces faces;
    };
    const std::vector<Case> cases{
        // The summary holds at most four people, so seven guests are four
        // faces and "+3".
        {"seven guests as the summary gives them", 200, 7, 4, 3, {4, 3}},
        {"seven visible people", 200, 7, 7, 0, {5, 2}},
        {"all fit", 200, 3, 3, 0, {3, 0}},
        {"narrow, one guest", 40, 1, 1, 0, {1, 0}},
        {"narrow, three guests", 40, 3, 3, 0, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeetingPeopleSummary::faces(c.width, c.guests, c.people, c.additional), c.faces);
    }

    TimelineModel fixture({});
    const HoverMeetingRow row =
        HoverMeetingRow::make(withGuests(TimelineModel::meeting("r", "R", 30, 60), 7), rowSources(*fixture.model), true);
    MeetingPeopleSummary summary(row, 200, nullptr, QStringLiteral("1"));
    EXPECT_EQ(summary.findChildren<AttendeePhotoAvatar*>().size(), 4);
    QStringList texts;
    for (const QLabel* label : summary.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("+3")) << texts.join(", ").toStdString();
    EXPECT_EQ(summary.accessibleName(), row.peopleHelp);
}

TEST(MeetingPeopleSummary, AGuestKnownOnlyByAddressIsNamedAndLetteredFromIt)
{
    // As the sources give such a guest: the placeholder, or the address itself.
    for (const QString& name : {QStringLiteral("Unnamed participant"), QStringLiteral("ines.vartan@example.org")}) {
        SCOPED_TRACE(name.toStdString());
        Event event = TimelineModel::meeting("r", "R", 30, 60);
        event.attendees = QList<Attendee>{guest(1),
            {.id = QStringLiteral("iv"), .name = name, .email = QStringLiteral("ines.vartan@example.org"),
                .response = InvitationResponse::accepted}};
        TimelineModel fixture({});
        const HoverMeetingRow row = HoverMeetingRow::make(event, rowSources(*fixture.model), true);
        MeetingPeopleSummary summary(row, 300, nullptr, QStringLiteral("1"));
        QStringList initials;
        for (const AttendeePhotoAvatar* avatar : summary.findChildren<AttendeePhotoAvatar*>())
            initials << avatar->initialsText();
        EXPECT_EQ(initials, (QStringList{"GN", "IV"}));
        EXPECT_EQ(summary.accessibleName(), "2 guests. Guest Number1 accepted; Ines Vartan accepted");
    }
}

TEST(AttendeePhotoAvatar, APhotoShowsOnlyForTheIdentityItWasLoadedFor)
{
    InMemoryAttendeePhotoSource photos;
    photos.set("guest1@example.com", png(Qt::red));
    AttendeePhotoAvatar avatar(guest(1), 22, QStringLiteral("1"), &photos);
    // Initials until the load ran.
    EXPECT_FALSE(avatar.showsPhoto());
    EXPECT_EQ(avatar.initialsText(), "GN");
    turn();
    EXPECT_TRUE(avatar.showsPhoto());
    EXPECT_EQ(avatar.identity(), "1||guest1@example.com");

    // A new scope hides the photo at once, then loads again.
    avatar.setScope(QStringLiteral("2"));
    EXPECT_FALSE(avatar.showsPhoto());
    turn();
    EXPECT_TRUE(avatar.showsPhoto());

    // Another guest without a photo keeps the initials.
    avatar.setPerson(guest(2));
    turn();
    EXPECT_FALSE(avatar.showsPhoto());

    // A guest without a name shows "?".
    Attendee nameless{.id = QStringLiteral("x")};
    AttendeePhotoAvatar anonymous(nameless, 22, QString(), nullptr);
    EXPECT_EQ(anonymous.initialsText(), "?");
    EXPECT_EQ(anonymous.identity(), "||x");

    // A view removed before its load loads nothing.
    const int before = photos.requests();
    auto removed = std::make_unique<AttendeePhotoAvatar>(guest(1), 22, QStringLiteral("3"), &photos);
    removed.reset();
    turn();
    EXPECT_EQ(photos.requests(), before);
}

TEST(MeetingHoverPreviewController, AtMostFourRowsAndTheRestAsExtra)
{
    Bubble bubble(overlapping(5));
    bubble.show(overlapping(5));
    ASSERT_TRUE(bubble.controller.visible());
    EXPECT_EQ(bubble.controller.displayedRows().size(), 4u);
    EXPECT_EQ(bubble.controller.displayedExtra(), 1);
    auto* view = qobject_cast<MeetingHoverPreviewView*>(bubble.controller.surface().content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->rowCount(), 4);
    EXPECT_EQ(bubble.controller.size().width(), 360 + 48);
    // The same meetings again neither rebuild nor fade.
    const int builds = bubble.controller.builds();
    bubble.show(overlapping(5));
    EXPECT_EQ(bubble.controller.builds(), builds);
    EXPECT_EQ(bubble.controller.transitionDriver().mode(), PanelTransitionCoordinator::Mode::hover);
}

TEST(MeetingHoverPreviewController, RowsDropWhenTheyDoNotFitAndNoRowMeansNoBubble)
{
    Bubble tall(overlapping(5));
    tall.screen = QRect(0, 400, 1280, 300);
    tall.anchor = QRect(600, 660, 120, 30);
    tall.show(overlapping(5));
    const auto rows = int(tall.controller.displayedRows().size());
    ASSERT_TRUE(tall.controller.visible());
    EXPECT_LT(rows, 4);
    EXPECT_GE(rows, 1);
    EXPECT_EQ(tall.controller.displayedExtra(), 5 - rows);
    EXPECT_LE(tall.controller.bubbleFrame()->top(), tall.anchor.top());

    Bubble squeezed;
    squeezed.screen = QRect(0, 640, 1280, 60);
    squeezed.anchor = QRect(600, 660, 120, 30);
    squeezed.show(overlapping(1));
    EXPECT_FALSE(squeezed.controller.visible());
}

TEST(MeetingHoverPreviewController, WidthsPlacementAndThePointer)
{
    Bubble narrow;
    narrow.screen = QRect(0, 0, 300, 700);
    narrow.anchor = QRect(100, 640, 80, 40);
    narrow.show(overlapping(1));
    EXPECT_EQ(narrow.controller.displayedWidth(), 228);
    EXPECT_EQ(narrow.controller.size().width(), 276);

    // Above the block, pointer at the bottom pointing at the block's centre.
    Bubble above;
    above.show(overlapping(1));
    ASSERT_TRUE(above.controller.bubbleFrame());
    const QRect frame = *above.controller.bubbleFrame();
    EXPECT_FALSE(above.controller.surface().pointerOnTop());
    EXPECT_EQ(frame.bottom() + 1, above.anchor.top() - 2 + 24);
    EXPECT_NEAR(frame.left() + above.controller.surface().pointerX(), above.anchor.center().x(), 1.5);

    // No room above: below the block, pointer on top.
    Bubble below;
    below.anchor = QRect(600, 10, 120, 40);
    below.show(overlapping(1));
    ASSERT_TRUE(below.controller.visible());
    EXPECT_TRUE(below.controller.surface().pointerOnTop());
    EXPECT_GE(below.controller.bubbleFrame()->top(), below.anchor.bottom() + 2 - 24);
}

TEST(MeetingHoverPreviewController, PointerTestsAndTheClickMap)
{
    Bubble bubble;
    bubble.show(overlapping(1));
    ASSERT_TRUE(bubble.controller.visible());
    const QRect frame = *bubble.controller.bubbleFrame();
    EXPECT_TRUE(bubble.controller.containsPointer(frame.center()));
    EXPECT_FALSE(PanelTransitionCoordinator::ignoresMouseEvents(bubble.controller.panel()));
    // The transparent margin passes clicks to the widget.
    EXPECT_FALSE(bubble.controller.containsPointer(frame.topLeft() + QPoint(4, 4)));
    EXPECT_TRUE(PanelTransitionCoordinator::ignoresMouseEvents(bubble.controller.panel()));
    // Between the block and the bubble's pointer lies the corridor.
    EXPECT_TRUE(bubble.controller.pointerInTransferCorridor(QPoint(bubble.anchor.center().x(), bubble.anchor.top() - 1)));
    EXPECT_FALSE(bubble.controller.pointerInTransferCorridor(QPoint(50, 300)));

    // Expanded, the controller stands aside.
    bubble.controller.setExpanded(true);
    EXPECT_FALSE(bubble.controller.containsPointer(frame.center()));
    bubble.show(overlapping(3));
    EXPECT_EQ(bubble.controller.displayedRows().size(), 1u);
    bubble.controller.setExpanded(false);

    bubble.controller.hide();
    EXPECT_FALSE(bubble.controller.visible());
}

TEST(MeetingHoverPreviewController, ThePanelIsHandedOnlyForTheSameMeetings)
{
    Bubble bubble(overlapping(2));
    const std::vector<Event> two = overlapping(2);
    bubble.show(two);
    EXPECT_EQ(bubble.controller.panelShowing({two[1], two[0]}, *bubble.fixture.model), &bubble.controller.panel());
    EXPECT_EQ(bubble.controller.panelShowing({two[0]}, *bubble.fixture.model), nullptr);
    EXPECT_EQ(bubble.controller.panelShowing({}, *bubble.fixture.model), nullptr);
    bubble.controller.hide();
    EXPECT_EQ(bubble.controller.panelShowing(two, *bubble.fixture.model), nullptr);
}

TEST(MeetingHoverPreviewController, TheBubbleRendersOffScreen)
{
    Event review = withGuests(TimelineModel::meeting("review", "Design review", 30, 120), 3);
    review.detail = QStringLiteral("Walk through the new onboarding screens.");
    Bubble bubble({review});
    bubble.show({review});
    ASSERT_TRUE(bubble.controller.visible());
    QWidget& surface = bubble.controller.surface();
    QImage image(surface.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    surface.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The margin stays clear; the body is dark and nearly opaque.
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
    const QPoint middle(image.width() / 2, 30);
    EXPECT_GE(qAlpha(image.pixel(middle)), 240);
    EXPECT_LT(qGray(image.pixel(image.width() - 40, image.height() / 2)), 90);
    // Light text lies somewhere in the body.
    int lightest = 0;
    for (int y = 24; y < image.height() - 34; ++y)
        for (int x = 24; x < image.width() - 24; ++x)
            lightest = std::max(lightest, qGray(image.pixel(x, y)));
    EXPECT_GT(lightest, 180);
}

TEST(MeetingHoverPreviewController, TheBubbleWindowNeverTakesFocus)
{
    Bubble bubble;
    const QWidget& panel = bubble.controller.panel();
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_EQ(panel.windowType(), Qt::Window);
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(panel.focusPolicy(), Qt::NoFocus);
    // It passes the mouse on until a pointer test finds the pointer on it.
    EXPECT_TRUE(PanelTransitionCoordinator::ignoresMouseEvents(panel));
    bubble.show(overlapping(1));
    EXPECT_FALSE(panel.isActiveWindow());
}

// The location's symbol is drawn, as the details draw it, not set as a
// character that the desktop's fonts may lack (a box in its place).
TEST(MeetingHoverPreviewView, TheLocationSymbolIsDrawnNotLeftToTheFonts)
{
    struct Case {
        const char* location;
        const char* symbol;
    };
    const Case cases[] = {
        {"Room 4", "mappin.and.ellipse"},
        {"Tel: +44 20 7946 0000", "phone"},
        {"https://zoom.us/j/123456789", "video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        Event review = TimelineModel::meeting("review", "Design review", 30, 120);
        review.location = QString::fromUtf8(c.location);
        review.links = {*WebLink::parse(QStringLiteral("https://zoom.us/j/123456789"))};
        TimelineModel fixture({review});
        const HoverMeetingRow row = HoverMeetingRow::make(review, rowSources(*fixture.model), true);
        ASSERT_EQ(row.locationSymbol, QString::fromLatin1(c.symbol));
        ASSERT_TRUE(MeetingDetailSymbols::known(row.locationSymbol));
        MeetingHoverPreviewView view({.rows = {row}});
        view.resize(view.width(), view.measuredHeight());
        QWidget* line = nullptr;
        for (QWidget* child : view.findChildren<QWidget*>()) {
            if (child->toolTip() == PlainText::toolTip(row.previewLocation))
                line = child;
        }
        ASSERT_NE(line, nullptr);
        const int height = QFontMetrics(TimelineTypeface::systemFont(11)).height();
        QImage drawn(16, height, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        line->render(&drawn, QPoint(), QRegion(0, 0, 16, height), QWidget::RenderFlags());
        QImage expected(drawn.size(), drawn.format());
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing);
            MeetingDetailSymbols::paint(painter, row.locationSymbol, QRectF(0, 0, 16, height), HoverText::secondary());
        }
        EXPECT_EQ(drawn, expected);
    }
}

TEST(MeetingHoverPreviewView, AScreenReaderPressesItOpenAndHearsNoGlyphs)
{
    Event review = withGuests(TimelineModel::meeting("review", "Design review", 30, 120), 3);
    review.detail = QStringLiteral("Walk through the new onboarding screens.");
    review.location = QStringLiteral("https://zoom.us/j/123456789");
    review.links = {*WebLink::parse(QStringLiteral("https://zoom.us/j/123456789"))};
    TimelineModel fixture({review});
    const HoverMeetingRow row = HoverMeetingRow::make(review, rowSources(*fixture.model), true);
    ASSERT_EQ(row.locationSymbol, QStringLiteral("video"));
    int opened = 0;
    QWidget window;
    auto* view = new MeetingHoverPreviewView({.rows = {row}, .open = [&] { ++opened; }}, &window);
    window.resize(view->width(), view->measuredHeight());
    ASSERT_TRUE(activate(window));

    QAccessibleInterface* bubble = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->role(), QAccessible::Button);
    EXPECT_EQ(bubble->text(QAccessible::Name), QStringLiteral("Open meeting details"));
    QAccessibleActionInterface* actions = bubble->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    EXPECT_TRUE(actions->actionNames().contains(QStringLiteral("Open meeting details")));
    actions->doAction(QAccessibleActionInterface::pressAction());
    settle();
    EXPECT_EQ(opened, 1) << "the press opens the details, as a click does";

    // Focused from the keyboard: the ring, and the chevron that hints at
    // opening; neither the chevron nor the location's symbol is read alone.
    pressTab(window);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_GT(ringShare(window, *view), 0.8);
    QStringList all;
    names(bubble, all);
    EXPECT_TRUE(all.join(QLatin1Char('|')).contains(QStringLiteral("Zoom")));
    for (const QString& name : all)
        EXPECT_FALSE(decorativeOnly(name)) << "read alone: " << name.toStdString();

    // A bubble that opens nothing offers no press.
    MeetingHoverPreviewView still({.rows = {row}});
    QAccessibleInterface* inert = QAccessible::queryAccessibleInterface(&still);
    ASSERT_NE(inert, nullptr);
    EXPECT_FALSE(inert->actionInterface()
        && inert->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}
