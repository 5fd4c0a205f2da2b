/*
 * Checks the line below the timeline in two stages. Most tests take the hand-filled value from
 * footer(), change a field or two, and ask it again for its laid-out items, which are then looked
 * up by piece, hit-tested and painted. The last two tests put a fixture model behind it: there,
 * activating a piece changes the model's selection or calls a window hook, and the scene built
 * from the model decides whether a status line or a time range is shown. Scenes and item lists are
 * snapshots, so they are taken again after each change.
 */
#include "TimelineViews/TimelineCanvas.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/EventActivation.h"
#include "TimelineViews/TimelineFooter.h"
#include "AppModel/TimelineNavigation.h"

#include <algorithm>

#include "TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Baseline with one status id and neither hidden occurrences nor a feedback message, so a test
// that finds one of those pieces knows its own change brought it. The widget width sits exactly on
// 480, the narrowest width at which the table below still expects the free-now lead-in.
TimelineFooter footer()
{
    return TimelineFooter{.width = 400,
        .height = 13,
        .widgetWidth = 480,
        .setupStatusText = QStringLiteral("Free for 40m"),
        .status = {.headline = "Free", .eventIDs = {"review"}, .detail = "Design review in 40 minutes"},
        .nextMeetingText = QStringLiteral("Design review in 40m")};
}

// Gives back a copy, so the result stays usable even when the vector was a temporary, as in
// find(line.items(), ...).
std::optional<FooterItem> find(const std::vector<FooterItem>& items, FooterPiece piece)
{
    for (const auto& item : items) {
        if (item.piece == piece)
            return item;
    }
    return std::nullopt;
}

// For scenes built from a model, where the settings have a say in whether the footer appears; a
// footer() made by hand receives no settings.
Settings footerShown()
{
    Settings settings;
    settings.showFooter = true;
    return settings;
}

} // namespace

TEST(TimelineFooter, HiddenOccurrencesAreCountedOnceAndChosenTogether)
{
    // The id "a" is in both groups, so four entries stand for three occurrences. They are expected
    // sorted, a b c, and not in the order of first appearance, b a c.
    const std::vector<Overflow> overflow{{.eventIDs = {"b", "a"}}, {.eventIDs = {"a", "c"}}};
    auto line = footer();
    line.hiddenIDs = TimelineFooter::hiddenOccurrenceIDs(overflow);
    EXPECT_EQ(line.hiddenIDs, (QStringList{"a", "b", "c"}));
    const auto hidden = find(line.items(), FooterPiece::hiddenOccurrences);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->text, "+3");
    EXPECT_EQ(hidden->tooltip, "3 hidden occurrences; choose any meeting");
    EXPECT_EQ(hidden->accessibilityLabel, "3 hidden occurrences; open chooser");
    // With nothing hidden the piece is left out altogether; there is no "+0".
    EXPECT_FALSE(find(footer().items(), FooterPiece::hiddenOccurrences));
}

TEST(TimelineFooter, TheLeadInAndTheLiveControlFollowWhatIsShown)
{
    // One row of inputs with the outcome expected for it; showsNow and browsing are set separately
    // because they do not have the same effect.
    struct Case {
        const char* name;
        double widgetWidth;
        bool clearIDs;
        bool browsing;
        bool showsNow;
        bool freeNow;
        QString status;
        bool live;
    };
    // The first row meets every condition for the free-now lead-in. The next two break one each:
    // 479.5 is just short of 480, and an emptied id list leaves nothing to activate. The last two
    // tell browsing apart from being scrolled off now: both make the status read "Browsing", but
    // only browsing brings the live control.
    const std::vector<Case> cases{
        {"free, now, 480 wide", 480, false, false, true, true, "Design review in 40m", false},
        {"just under 480", 479.5, false, false, true, false, "Design review in 40m", false},
        {"no status ids", 480, true, false, true, false, "Design review in 40m", false},
        {"browsing another day", 480, false, true, false, false, "Browsing", true},
        {"scrolled off now, not browsing", 480, false, false, false, false, "Browsing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto line = footer();
        line.widgetWidth = c.widgetWidth;
        line.browsing = c.browsing;
        line.showsNow = c.showsNow;
        if (c.clearIDs)
            line.status.eventIDs.clear();
        const auto items = line.items();
        EXPECT_EQ(find(items, FooterPiece::freeNow).has_value(), c.freeNow);
        EXPECT_EQ(find(items, FooterPiece::status)->text, c.status);
        EXPECT_EQ(find(items, FooterPiece::live).has_value(), c.live);
    }
}

TEST(TimelineFooter, PiecesAreDrawnAndClickedInOneSetOfRectangles)
{
    auto line = footer();
    // Fills the line with as many pieces as go together. The free-now lead-in stays out because
    // now is not shown, which leaves five pieces to share a width of 400.
    line.browsing = true;
    line.showsNow = false;
    line.showsLastKnownEvents = true;
    line.readState = QStringLiteral("Calendar read failed");
    line.feedbackMessage = QStringLiteral("Link opened");
    line.hiddenIDs = {"a"};
    const auto items = line.items();
    ASSERT_EQ(items.size(), 5u);
    // The right edge of a QRectF is its left plus its width, so the last piece has to end exactly
    // at 400.
    EXPECT_EQ(items.back().rect.right(), line.width);
    // Neighbours may touch but not overlap, and none may start left of the line. That order is
    // what lets the centre of a rectangle stand for a single piece below.
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_GE(items[i].rect.left(), 0);
        if (i > 0) {
            EXPECT_GE(items[i].rect.left(), items[i - 1].rect.right());
        }
        // A piece that is drawn but not clickable must give no hit at its own centre, so the
        // presence of a hit is compared with the clickable flag.
        const auto hit = line.itemAt(items[i].rect.center());
        EXPECT_EQ(hit.has_value(), items[i].clickable) << int(items[i].piece);
        if (hit) {
            EXPECT_EQ(hit->piece, items[i].piece);
        }
    }
    const auto warning = find(items, FooterPiece::lastKnownWarning);
    EXPECT_EQ(warning->accessibilityLabel, "Showing last-known events. Calendar read failed. Open calendar settings.");

    // The painted warning sits where its click lands.
    QImage image(400, 13, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill the count of inked pixels below would
    // mean nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    line.paint(painter);
    painter.end();
    int inked = 0;
    // Rounds the fractional rectangle outwards to whole pixels. For a QRect, bottom() and right()
    // are the last pixels inside, hence the <= in both loops.
    const QRect box = warning->rect.toAlignedRect();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    // Asks for some ink and not for an exact picture, since the shapes drawn depend on the font.
    EXPECT_GT(inked, 10);
}

TEST(TimelineFooter, FeedbackIconReadsTheMessageCaseSensitively)
{
    struct Case {
        QString message;
        QString symbol;
    };
    // The second and third messages both speak of opening, but only the lower-case "opened" earns
    // the check mark.
    for (const Case& c : {Case{"Demo: joined", "checkmark.circle"}, Case{"Zoom opened in browser", "checkmark.circle"},
             Case{"Zoom Opened", "exclamationmark.triangle"}, Case{"Could not join", "exclamationmark.triangle"}}) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(TimelineFooter::feedbackSymbol(c.message), c.symbol);
    }
    EXPECT_FALSE(find(footer().items(), FooterPiece::feedback));
}

TEST(TimelineFooter, ActionsGoToTheModel)
{
    Settings settings;
    settings.showFooter = true;
    // Minutes count from 09:00, so review runs 09:40 to 10:40, sync 09:50 to 10:20 and extra 09:55
    // to 10:10: all three overlap.
    TimelineModel fixture({TimelineModel::meeting("review", "Design review", 40, 100),
                              TimelineModel::meeting("sync", "Sync", 50, 80), TimelineModel::meeting("extra", "Extra", 55, 70)},
        settings);
    AppModel& model = *fixture.model;
    int settingsOpened = 0;
    // Replaces the hook with a counter, so that a request for the settings can be seen without a
    // window opening.
    model.windowHooks().openCalendarSettings = [&] { ++settingsOpened; };

    const TimelineFooter::Actions actions = TimelineScene::footerActions(model);
    auto line = footer();
    line.hiddenIDs = {"extra", "sync"};
    EXPECT_TRUE(line.activate(actions, FooterPiece::hiddenOccurrences));
    EXPECT_EQ(model.selected(), (QStringList{"extra", "sync"}));

    // With full access and status ids, the status activates them.
    model.activation().clearSelection();
    EXPECT_TRUE(line.activate(actions, FooterPiece::status));
    EXPECT_EQ(model.selected(), QStringList{"review"});
    EXPECT_EQ(settingsOpened, 0);

    // No status ids but meetings: no selection change, no settings.
    line.status.eventIDs.clear();
    // The call still reports true, because the piece has an action even when that action leaves
    // everything alone. The selection made in the step before must be neither cleared nor
    // replaced.
    EXPECT_TRUE(line.activate(actions, FooterPiece::status));
    EXPECT_EQ(model.selected(), QStringList{"review"});
    EXPECT_EQ(settingsOpened, 0);

    EXPECT_TRUE(line.activate(actions, FooterPiece::lastKnownWarning));
    EXPECT_EQ(settingsOpened, 1);
    // Feedback is only shown, so there is nothing to activate and the answer is false.
    EXPECT_FALSE(line.activate(actions, FooterPiece::feedback));

    // In the canvas the footer's pieces are regions a screen reader finds.
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    ASSERT_TRUE(canvas.scene().footer);
    bool statusFound = false;
    for (const auto& item : canvas.scene().items) {
        if (item.control && item.control->piece == FooterPiece::status) {
            statusFound = true;
            // Compares addresses, so itemAt() has to point into the scene's own list; the loop
            // variable must stay a reference for this to hold.
            EXPECT_EQ(canvas.scene().itemAt(item.rect.center()), &item);
        }
    }
    EXPECT_TRUE(statusFound);
}

TEST(TimelineFooter, APreviewedDayTellsItsHoursAndWhetherLaterMeetingsFollow)
{
    // Fifteen hours after 09:00 is midnight, the first instant of 11 March in UTC.
    const Instant tomorrow = TimelineModel::start + 15 * 3600;
    // Standup is today, 08:50 to 09:20. The other two are on the previewed day, 09:00 to 09:30 and
    // 18:00 to 19:00, so the late one can lie beyond the first window.
    TimelineModel fixture({TimelineModel::meeting("standup", "Standup", -10, 20),
        TimelineModel::meeting("early", "Early review", 24 * 60, 24 * 60 + 30),
        TimelineModel::meeting("late", "Late retro", 24 * 60 + 9 * 60, 24 * 60 + 10 * 60)},
        footerShown());
    AppModel& model = *fixture.model;
    model.navigation().openPreviewDay(tomorrow, std::nullopt, false);
    ASSERT_EQ(model.previewDay(), tomorrow);
    TimelineScene scene = TimelineScene::build(model);
    ASSERT_TRUE(scene.metrics.showsFooter());
    EXPECT_FALSE(scene.footer) << "no status line on another day";
    ASSERT_TRUE(scene.timeRange);
    // Taken from the model's own viewport, so the expectation follows whatever window the preview
    // opens on.
    const QString hours = model.timeText(model.viewport().start, false) + QStringLiteral("\u2013")
        + model.timeText(model.viewport().end, false);
    EXPECT_EQ(scene.timeRange->text(), hours);
    EXPECT_TRUE(scene.timeRange->laterMeetings);
    const auto item = std::find_if(scene.items.begin(), scene.items.end(),
        [](const TimelineScene::Item& i) { return i.kind == TimelineScene::ItemKind::timeRange; });
    ASSERT_NE(item, scene.items.end());
    EXPECT_EQ(item->label, hours);
    EXPECT_EQ(item->hint, "Scroll for later meetings");

    // At the day's latest window the hint goes; a stale read says so first.
    model.navigation().scrollBySeconds(86400);
    model.calendarState().setReadState(QStringLiteral("Calendar read failed · showing last-known events"));
    scene = TimelineScene::build(model);
    ASSERT_TRUE(scene.timeRange);
    EXPECT_FALSE(scene.timeRange->laterMeetings);
    EXPECT_TRUE(scene.timeRange->text().startsWith(QStringLiteral("Last-known · ")));
    // The extra parentheses keep the commas of the braced initializer from being read as
    // separators of macro arguments.
    EXPECT_EQ((TimeRangeFooter{.start = "09:00", .end = "17:00"}.text()), QStringLiteral("09:00\u201317:00"));
    EXPECT_EQ((TimeRangeFooter{.lastKnown = true, .start = "09:00", .end = "17:00"}.text()),
        QStringLiteral("Last-known \u00b7 09:00\u201317:00"));
}
