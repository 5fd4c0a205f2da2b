/*
 * Drives the timeline canvas from a model filled with fixed meetings and checks the scene it
 * builds, the pixels it paints, and how pointer, tooltip and screen reader reach the same items.
 * Meeting times are minutes relative to the fixture's start at 09:00. Changes to the fixture's
 * source reach the canvas in two steps: the calendar connection reads again, then the canvas
 * refreshes its scene. Scene items and accessible children are replaced when the scene changes, so
 * pointers to them must be looked up again afterwards, or the values copied beforehand.
 */
#include "TimelineViews/TimelineAccessible.h"
#include "AppModel/DaySchedules.h"
#include "AppModel/WidgetGeometry.h"
#include "AppModel/TimelineNavigation.h"
#include "TimelineViews/PlainText.h"
#include "TimelineViews/TimelineCanvas.h"

#include "ImageStatistics.h"
#include "TimelineModelFixture.h"
#include "AppModel/TimelineLayout.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QImage>
#include <QThread>
#include <QToolTip>

#include <algorithm>
#include <map>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// A new QImage holds uninitialised pixels, hence the fill. Leaving out the window background flag
// keeps the widget's background out of the image, so its alpha comes from what the canvas paints;
// the opacity checks rely on that.
QImage render(TimelineCanvas& canvas)
{
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The result points into the scene's own item list, so it is usable only until that scene is
// rebuilt. It is null when no item has the kind, and the first match in list order wins otherwise.
const TimelineScene::Item* firstOf(const TimelineScene& scene, TimelineScene::ItemKind kind)
{
    for (const auto& item : scene.items) {
        if (item.kind == kind)
            return &item;
    }
    return nullptr;
}

// Today's meetings around 09:00: one running, one later.
std::vector<Event> today()
{
    return {TimelineModel::meeting("standup", "Standup", -10, 20), TimelineModel::meeting("review", "Design review", 60, 120)};
}

} // namespace

TEST(TimelineCanvas, EachWidgetStateFollowsTheModel)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        bool roles = true;
        bool visible = true;
        bool previewTomorrow = false;
        WidgetState expected;
    };
    // An offset of 24 * 60 minutes puts a meeting at 09:00 tomorrow, which leaves today empty and
    // selects the overview. The columns after the events are roles, visible and previewTomorrow.
    const std::vector<Case> cases{
        {"meetings today", today(), true, true, false, WidgetState::timeline},
        {"nothing today, a meeting tomorrow", {TimelineModel::meeting("later", "Tomorrow's", 24 * 60, 25 * 60)}, true, true,
            false, WidgetState::nextDaysOverview},
        {"hidden by the user", today(), true, false, false, WidgetState::hidden},
        {"no meeting calendar chosen", today(), false, true, false, WidgetState::setup},
        {"an empty day previewed", today(), true, true, true, WidgetState::emptyPreview},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineModel fixture(c.events);
        AppModel& model = *fixture.model;
        if (!c.roles) {
            // Clearing the roles changes only the settings; the read that follows makes the
            // model's events match them before the scene is built.
            model.modifySettings([](Settings& s) { s.roles.clear(); });
            model.calendarConnection().refreshNow();
        }
        if (!c.visible)
            model.setVisible(false);
        // Fifteen hours after 09:00 is the midnight at which tomorrow begins, and no meeting in
        // today() reaches that day.
        if (c.previewTomorrow)
            model.setPreviewDay(TimelineModel::start + 15 * 3600);
        // The states are compared by name so that a failure prints words instead of bare enum
        // values.
        EXPECT_EQ(widgetStateName(TimelineScene::build(model).state), widgetStateName(c.expected));
    }
}

TEST(TimelineCanvas, MeetingsArePaintedWhereTheyAreHitAndNamed)
{
    TimelineModel fixture(today());
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    // The canvas takes the size the model's geometry asks for before the refresh, so the scene's
    // rectangles and the widget's own rectangle can be compared.
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();

    const TimelineScene& scene = canvas.scene();
    ASSERT_EQ(scene.state, WidgetState::timeline);
    QStringList labels;
    for (const auto& item : scene.items) {
        if (item.kind == TimelineScene::ItemKind::meeting)
            labels << item.title;
    }
    EXPECT_EQ(labels, (QStringList{"Standup", "Design review"}));
    const auto* review = &scene.items[std::size_t(std::find_if(scene.items.begin(), scene.items.end(),
        [](const auto& i) { return i.title == "Design review"; }) - scene.items.begin())];
    // The review runs from 60 to 120 minutes after the start, which gives the 3600 and 7200
    // seconds here. The text comes from the model's own formatter, so the check holds whichever
    // clock format the model uses.
    const QString times = model.timeText(TimelineModel::start + 3600, true) + QStringLiteral("\u2013")
        + model.timeText(TimelineModel::start + 7200, true);
    // The context line's caption follows on a line of its own.
    EXPECT_EQ(review->spokenLabel(),
        "Design review · " + times + " · Work · accepted\nCalendar context: Calendar event · open for details");
    EXPECT_EQ(review->hint, "Opens event details");
    EXPECT_TRUE(QRectF(canvas.rect()).contains(review->rect));
    // This compares addresses: the hit test must return the very item in the scene's list, not an
    // equal copy.
    EXPECT_EQ(scene.itemAt(review->rect.center()), review);
    ASSERT_TRUE(scene.nowX);
    EXPECT_EQ(scene.itemAt(QPointF(*scene.nowX, 1)), nullptr) << "the now line is decorative";

    // The tile is drawn in its rectangle and nowhere right of it on the lane.
    const QImage image = render(canvas);
    // The inset of 3 keeps the tile's edges and corners out of the average. The comparison area
    // starts 8 pixels to the right of that and is at least one pixel wide, so a tile near the
    // canvas edge does not give it a negative width.
    const QRect tile = review->rect.toAlignedRect().adjusted(3, 3, -3, -3);
    const QRect after(tile.right() + 8, tile.top(), std::max(1, canvas.width() - tile.right() - 12), tile.height());
    // Grey is weighted by alpha, so a transparent pixel counts as 0 whatever colour it stores.
    const auto lightness = [](QRgb p) { return double(qGray(p)) * qAlpha(p) / 255; };
    EXPECT_GT(boxStatistic(image, tile, lightness).mean, boxStatistic(image, after, lightness).mean + 20);
}

TEST(TimelineCanvas, ARefreshThatChangesNothingMakesNoBlockAgain)
{
    TimelineModel fixture({TimelineModel::meeting("standup", "Standup", -10, 20),
        TimelineModel::meeting("review", "Design review", 60, 120), TimelineModel::meeting("retro", "Retro", 150, 180)});
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    // Maps each event id to the address of its content block. Equal maps therefore mean that the
    // same objects were kept, which a comparison of their values could not show.
    const auto blocks = [&] {
        std::map<QString, const TimelineEventContent*> found;
        for (const auto& item : canvas.scene().items) {
            if (item.content)
                found[item.content->event->id] = item.content.get();
        }
        return found;
    };
    const auto first = blocks();
    ASSERT_EQ(first.size(), 3u);

    canvas.refresh();
    EXPECT_EQ(blocks(), first) << "nothing changed: every block is the one made before";

    // Hover is part of what a block is made from, so the hovered meeting needs a new block. Its
    // centre is worked out before hoverAt() runs, so the item pointer is not used afterwards.
    canvas.hoverAt(firstOf(canvas.scene(), TimelineScene::ItemKind::meeting)->rect.center());
    canvas.refresh();
    const auto hovered = blocks();
    EXPECT_NE(hovered.at("standup"), first.at("standup"));
    EXPECT_TRUE(hovered.at("standup")->hovered);
}

TEST(TimelineCanvas, BlocksShareTheReadAndLetAnEarlierReadGo)
{
    TimelineModel fixture({TimelineModel::meeting("standup", "Standup", -10, 20),
        TimelineModel::meeting("review", "Design review", 60, 120)});
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    // A weak pointer watches the first read without keeping it alive, so it can show later whether
    // anything else still holds it.
    std::weak_ptr<const std::vector<Event>> earlier = model.presentation().sharedTimelineEvents();
    // Counts the blocks whose event lies inside the storage of the given read, and returns -1 as
    // soon as one points elsewhere. Expecting 2 thus checks both the number of blocks and that
    // none has its own copy of an event.
    const auto pointsInto = [](const TimelineScene& scene, const std::vector<Event>& read) {
        int blocks = 0;
        for (const auto& item : scene.items) {
            if (!item.content)
                continue;
            ++blocks;
            const Event* event = item.content->event.pointer().get();
            if (!(event >= read.data() && event < read.data() + read.size()))
                return -1;
        }
        return blocks;
    };
    EXPECT_EQ(pointsInto(canvas.scene(), *earlier.lock()), 2) << "a block copies no event";

    // A later read with the same standup: a block kept from the earlier read
    // would keep that whole read alive.
    fixture.source->result.events.back().title = QStringLiteral("Design review (moved)");
    // Only the last event was renamed. The standup has equal values in both reads, which makes its
    // block the one that could wrongly be kept, together with the old vector its event points
    // into.
    model.calendarConnection().refreshNow();
    canvas.refresh();
    EXPECT_TRUE(earlier.expired()) << "nothing holds the earlier read";
    EXPECT_EQ(pointsInto(canvas.scene(), *model.presentation().sharedTimelineEvents()), 2);
}

TEST(TimelineCanvas, PointerAndActivationGoThroughTheModel)
{
    TimelineModel fixture(today());
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    const auto* standup = firstOf(canvas.scene(), TimelineScene::ItemKind::meeting);
    ASSERT_NE(standup, nullptr);
    // The point is copied out of the item, so it stays usable if hovering or activating rebuilds
    // the scene.
    const QPointF on = standup->rect.center();

    canvas.hoverAt(on);
    EXPECT_EQ(model.interactionState().hoverIDs(), QStringList{"standup"});
    // A point outside the canvas hits nothing, which must clear the hover rather than leave the
    // last meeting highlighted.
    canvas.hoverAt(QPointF(-5, -5));
    EXPECT_TRUE(model.interactionState().hoverIDs().isEmpty());

    // The return value tells whether an item was hit, so a miss gives false and selects nothing.
    EXPECT_FALSE(canvas.activateAt(QPointF(-5, -5)));
    EXPECT_TRUE(canvas.activateAt(on));
    EXPECT_EQ(model.selected(), QStringList{"standup"});
}

TEST(TimelineCanvas, AScreenReaderFindsOneChildPerMeetingWithItsTitle)
{
    TimelineModel fixture(today());
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();

    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_NE(root, nullptr);
    // There is one accessible child per scene item, not only per meeting, so the meetings are
    // picked out below by their button role.
    ASSERT_EQ(root->childCount(), int(canvas.scene().items.size()));
    QStringList buttons;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->parent(), root);
        EXPECT_EQ(root->indexOfChild(child), i);
        // The spoken name joins title, times and further details with " · ", and section 0 is the
        // part before the first separator: the title alone.
        if (child->role() == QAccessible::Button)
            buttons << child->text(QAccessible::Name).section(QStringLiteral(" · "), 0, 0);
    }
    EXPECT_EQ(buttons, (QStringList{"Standup", "Design review"}));

    // A new scene replaces the children.
    fixture.source->result.events.pop_back();
    // The source has lost its last event, the review. The root interface stays the same through
    // the new read, but its children are fetched anew because they belong to the new scene.
    model.calendarConnection().refreshNow();
    canvas.refresh();
    ASSERT_EQ(root->childCount(), int(canvas.scene().items.size()));
    QAccessibleInterface* standup = nullptr;
    QStringList after;
    for (int i = 0; i < root->childCount(); ++i) {
        if (root->child(i)->role() != QAccessible::Button)
            continue;
        standup = root->child(i);
        after << standup->text(QAccessible::Name).section(QStringLiteral(" · "), 0, 0);
    }
    EXPECT_EQ(after, QStringList{"Standup"});
    EXPECT_TRUE(standup->text(QAccessible::Name).endsWith(" · Work · accepted\nCalendar context: Calendar event · open for details"));
    EXPECT_EQ(standup->actionInterface()->actionNames(),
        (QStringList{QAccessibleActionInterface::pressAction(), "Show meeting details"}));

    // Pressing a child acts as a click on its tile.
    ASSERT_NE(standup, nullptr);
    ASSERT_NE(standup->actionInterface(), nullptr);
    // The press must end where activateAt() on the tile does: the meeting becomes the model's
    // selection.
    standup->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model.selected(), QStringList{"standup"});
}

TEST(TimelineCanvas, EveryStatePaintsWithoutFault)
{
    for (bool opaque : {false, true}) {
        // The only meeting is tomorrow, so the canvas shows the overview of the next days, once
        // without and once with the opaque setting.
        TimelineModel fixture({TimelineModel::meeting("later", "Tomorrow's", 24 * 60, 25 * 60)});
        AppModel& model = *fixture.model;
        TimelineCanvas canvas(model);
        canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
        canvas.setOpaque(opaque);
        canvas.refresh();
        EXPECT_EQ(canvas.scene().state, WidgetState::nextDaysOverview);
        const QImage image = render(canvas);
        // The opaque tint covers the middle of the widget entirely.
        const QRect middle(canvas.width() / 2 - 4, canvas.height() / 2 - 2, 8, 4);
        // A mean alpha of 255 is possible only if each sampled pixel is fully opaque; a single
        // translucent one brings it below.
        if (opaque)
            EXPECT_EQ(boxStatistic(image, middle, alpha).mean, 255);
        else
            EXPECT_LT(boxStatistic(image, middle, alpha).mean, 255);
    }
}

TEST(TimelineCanvas, AMarkerSelectsTheMeetingsBehindIt)
{
    // Three meetings at once on the one lane of the compact widget.
    TimelineModel fixture({TimelineModel::meeting("a", "Alpha", 30, 90), TimelineModel::meeting("b", "Beta", 40, 80),
        TimelineModel::meeting("c", "Gamma", 45, 75)});
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();

    const TimelineScene::Item* marker = firstOf(canvas.scene(), TimelineScene::ItemKind::overflow);
    // Either kind of marker will do, because both stand for meetings that have no tile of their
    // own to click.
    if (!marker)
        marker = firstOf(canvas.scene(), TimelineScene::ItemKind::conflict);
    ASSERT_NE(marker, nullptr);
    ASSERT_GE(marker->ids.size(), 1);
    EXPECT_EQ(canvas.scene().itemAt(marker->rect.center()), marker);
    // Copied because activating the marker below may replace the scene that the item belongs to,
    // and the ids are compared with the selection after that.
    const QStringList ids = marker->ids;
    // Its tooltip and spoken name describe the meetings it stands for.
    const QString& description = model.presentation().overlapDescription(ids, marker->kind == TimelineScene::ItemKind::overflow);
    EXPECT_EQ(marker->label, description);
    EXPECT_EQ(marker->help, description);
    EXPECT_TRUE(description.contains("Alpha") || description.contains("Beta") || description.contains("Gamma"))
        << description.toStdString();
    // A screen reader gets an element it can show and press, not the drawn
    // line of two or three pixels, centred on that line.
    ASSERT_LT(marker->rect.height(), TimelineItemAccessible::markerMinimumSide);
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_NE(strip, nullptr);
    QAccessibleInterface* spoken = nullptr;
    // The children are searched by name, since the marker's place among them depends on what else
    // is in the scene.
    for (int i = 0; i < strip->childCount(); ++i) {
        if (strip->child(i)->text(QAccessible::Name) == description)
            spoken = strip->child(i);
    }
    ASSERT_NE(spoken, nullptr);
    EXPECT_GE(spoken->rect().height(), TimelineItemAccessible::markerMinimumSide);
    EXPECT_GE(spoken->rect().width(), TimelineItemAccessible::markerMinimumSide);
    // Accessible rectangles are in screen coordinates, so the drawn centre is mapped to them
    // first. Rounding to whole pixels and growing a thin line to the minimum side can move the
    // centre, hence the allowance of one pixel.
    const QPoint drawnCentre = canvas.mapToGlobal(marker->rect.center().toPoint());
    EXPECT_LE(std::abs(spoken->rect().center().y() - drawnCentre.y()), 1);
    EXPECT_TRUE(canvas.activateAt(marker->rect.center()));
    EXPECT_EQ(model.selected(), ids);
}

// A click on a meeting that can be joined now opens its call; the tile says
// so, and how to reach the details instead, to the pointer as well as to a
// screen reader. A tile whose click opens the details has no tooltip.
TEST(TimelineCanvas, ATileWhoseClickJoinsTheCallSaysSoInItsTooltip)
{
    // The meeting began ten minutes before the start and carries a conference link, which together
    // make it joinable now. The later one has no link, so its click opens the details.
    Event running = TimelineModel::meeting("standup", "Standup", -10, 20);
    running.links = {*WebLink::parse("https://meet.google.com/abc-defg-hij")};
    const Event later = TimelineModel::meeting("review", "Design review", 60, 120);
    TimelineModel fixture({running, later});
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();

    const QString joinHint = QStringLiteral("Click to open the conference; hold for half a second to show meeting details");
    struct Case {
        const char* id;
        QString hint;
        QString tooltip;
    };
    // The tile without a tooltip first: a hidden tooltip goes only after a delay.
    const Case cases[] = {
        {"review", QStringLiteral("Opens event details"), QString()},
        {"standup", joinHint, joinHint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const TimelineScene::Item* tile = nullptr;
        for (const auto& item : canvas.scene().items) {
            // The whole id list is compared, so only a tile that stands for this one meeting
            // matches, not an item that groups it with others.
            if (item.kind == TimelineScene::ItemKind::meeting && item.ids == QStringList{QString::fromLatin1(c.id)})
                tile = &item;
        }
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->hint, c.hint);
        EXPECT_EQ(tile->help, c.tooltip);
        const QPoint at = tile->rect.center().toPoint();
        QHelpEvent help(QEvent::ToolTip, at, canvas.mapToGlobal(at));
        // sendEvent() delivers the event before it returns, so the tooltip can be read straight
        // away. An item with no help text must leave no tooltip visible, which counts as an empty
        // string here.
        QCoreApplication::sendEvent(&canvas, &help);
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), PlainText::toolTip(c.tooltip));
    }
    // Tooltips are global to the application, so one left showing could be read by a later test.
    QToolTip::hideText();
}

TEST(TimelineCanvas, AnOverlapBadgeBringsTheNextMeetingForwardAndSaysWhich)
{
    // The three meetings share the time from 45 to 130 minutes, long enough for them to be stacked
    // with a badge instead of reduced to a marker.
    TimelineModel fixture({TimelineModel::meeting("a", "Alpha", 30, 150), TimelineModel::meeting("b", "Beta", 40, 140),
        TimelineModel::meeting("c", "Gamma", 45, 130)});
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();

    // Returns a copy, because rotating the stack rebuilds the scene and the badge from before is
    // still compared with later ones. An empty result means that the scene has no badge.
    const auto badgeOf = [&]() -> std::optional<TimelineScene::Item> {
        const TimelineScene::Item* badge = firstOf(canvas.scene(), TimelineScene::ItemKind::overlapBadge);
        return badge ? std::optional(*badge) : std::nullopt;
    };
    // Unlike the badge, this is a pointer into the current scene, so it must be used before the
    // stack is rotated.
    const auto frontTile = [&](const QString& id) -> const TimelineScene::Item* {
        const TimelineScene::Item* found = nullptr;
        for (const auto& item : canvas.scene().items) {
            if (item.kind == TimelineScene::ItemKind::meeting && item.ids == QStringList{id})
                found = &item;
        }
        return found;
    };
    const auto badge = badgeOf();
    ASSERT_TRUE(badge);
    ASSERT_TRUE(badge->event);
    // The count leaves out the front meeting; the spoken name counts all three.
    EXPECT_EQ(badge->title, "+2");
    EXPECT_EQ(badge->label, "Rotate 3 overlapping meetings");
    const QString front = badge->event->title;
    EXPECT_EQ(badge->value, "In front: " + front);
    ASSERT_TRUE(badge->hint.startsWith("Brings ") && badge->hint.endsWith(" to the front"));
    // Cuts the title out of the hint: "Brings " has 7 characters and " to the front" has 13, so
    // "Brings Beta to the front" leaves "Beta".
    const QString next = badge->hint.mid(7).chopped(13);
    EXPECT_NE(next, front);
    EXPECT_EQ(badge->help, "Show next meeting: " + next);

    // It sits on the front block, above it for the pointer, and is painted.
    const TimelineScene::Item* tile = frontTile(badge->event->id);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->rect.contains(badge->rect));
    // The tile contains this point as well, so the hit test has to prefer the badge; otherwise a
    // click would open the meeting beneath it.
    const TimelineScene::Item* hit = canvas.scene().itemAt(badge->rect.center());
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->kind, TimelineScene::ItemKind::overlapBadge);
    const QImage image = render(canvas);
    EXPECT_GT(boxStatistic(image, badge->rect.toAlignedRect(), alpha).mean, 0);

    // A screen reader hears the same, with the value.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_NE(root, nullptr);
    QAccessibleInterface* spoken = nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
        if (root->child(i)->text(QAccessible::Name) == badge->label)
            spoken = root->child(i);
    }
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::Button);
    EXPECT_EQ(spoken->text(QAccessible::Value), badge->value);
    EXPECT_EQ(spoken->text(QAccessible::Description), badge->hint);

    // A click rotates the stack, not the meeting beneath it: nothing opens.
    EXPECT_TRUE(canvas.activateAt(badge->rect.center()));
    // An empty selection shows that the click was used up by the badge. The new front meeting is
    // visible in the scene without a call to refresh(), since activating updates it.
    EXPECT_TRUE(model.selected().isEmpty());
    const auto rotated = badgeOf();
    ASSERT_TRUE(rotated);
    // The model remembers the front meeting of a stack under the first id in the badge's list, so
    // that id must stay the same when the stack rotates.
    EXPECT_EQ(model.stackForegroundIDs().at(rotated->ids.first()), rotated->event->id);
    EXPECT_EQ(rotated->value, "In front: " + next);

    // Pressing it through the screen reader rotates once more.
    spoken = nullptr;
    // The child is looked up again because the rotation made a new scene, and the earlier
    // interface belonged to the old one.
    for (int i = 0; i < root->childCount(); ++i) {
        if (root->child(i)->text(QAccessible::Name) == rotated->label)
            spoken = root->child(i);
    }
    ASSERT_NE(spoken, nullptr);
    spoken->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    const auto third = badgeOf();
    ASSERT_TRUE(third);
    // With three meetings, a third front that is neither the first nor the second shows that the
    // rotation reaches the whole stack and does not swap between two.
    EXPECT_NE(third->event->title, front);
    EXPECT_NE(third->event->title, next);
}

TEST(TimelineCanvas, AScreenReaderHearsOfTheTimelineOnlyWhenWhatItSaysChanged)
{
    TimelineModel fixture(today());
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_NE(root, nullptr);
    ASSERT_GT(root->childCount(), 0);
    QAccessibleInterface* first = root->child(0);
    // The generation is a counter that rises when the spoken content changes. Comparing it with
    // this value shows whether a screen reader would be told anything.
    const int spoken = canvas.spokenGeneration();

    // The refreshes of an idle tick: the same children, nothing to announce
    // (a screen reader hears of a reorder only with a new spoken generation).
    canvas.refresh();
    canvas.refresh();
    EXPECT_EQ(canvas.spokenGeneration(), spoken);
    // Keeping the same child object matters as much as the counter: a screen reader may be resting
    // on it.
    EXPECT_EQ(root->child(0), first);

    // A meeting renamed is news.
    fixture.source->result.events[1].title = QStringLiteral("Budget review");
    model.calendarConnection().refreshNow();
    canvas.refresh();
    // One renamed meeting raises the counter by exactly one, so the single change is announced
    // once.
    EXPECT_EQ(canvas.spokenGeneration(), spoken + 1);
    QStringList names;
    for (int i = 0; i < root->childCount(); ++i)
        names << root->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(names.join('\n').contains(QStringLiteral("Budget review")));
}

namespace {

// The accessible children of a canvas, by their names.
std::map<QString, QAccessibleInterface*> childrenOf(TimelineCanvas& canvas)
{
    // A missing root gives an empty map, and of two children with the same name the later one
    // stays. The pointers last only as long as the scene's children, so callers ask again after a
    // change.
    std::map<QString, QAccessibleInterface*> byName;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&canvas);
    for (int i = 0; root && i < root->childCount(); ++i)
        byName[root->child(i)->text(QAccessible::Name)] = root->child(i);
    return byName;
}

// The tooltip the canvas shows for a point, or none.
QString toolTipAt(TimelineCanvas& canvas, QPointF point)
{
    // Hiding first keeps a tooltip from an earlier point from being taken for this one's answer.
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, point.toPoint(), canvas.mapToGlobal(point.toPoint()));
    QCoreApplication::sendEvent(&canvas, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

TEST(TimelineCanvas, ADayOfACalendarStillInItsFirstFetchSaysSoInsteadOfNoEvents)
{
    TimelineModel fixture({TimelineModel::meeting("early", "Tomorrow's standup", 24 * 60, 24 * 60 + 30)});
    AppModel& model = *fixture.model;
    // The name of a calendar whose first fetch is still running is put into the source's result,
    // and the model sees it only after the read that follows.
    fixture.source->result.fetching = {QStringLiteral("Team")};
    model.calendarConnection().refreshNow();
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    ASSERT_EQ(widgetStateName(canvas.scene().state), "nextDaysOverview");
    const auto children = childrenOf(canvas);
    // Both keys are checked: an empty day is not reported as free while its events may still be on
    // their way.
    EXPECT_TRUE(children.count("Today, Calendar still being fetched"));
    EXPECT_FALSE(children.count("Today, No events today"));
}

TEST(TimelineCanvas, AScreenReaderReadsTheDayViewsAndTheWayBack)
{
    const Instant tomorrow = TimelineModel::start + 15 * 3600;
    // Nothing left today, two meetings tomorrow: the next-days overview.
    TimelineModel fixture({TimelineModel::meeting("early", "Tomorrow's standup", 24 * 60, 24 * 60 + 30),
        TimelineModel::meeting("late", "Tomorrow's retro", 24 * 60 + 9 * 60, 24 * 60 + 10 * 60)});
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.show();
    canvas.refresh();
    ASSERT_EQ(widgetStateName(canvas.scene().state), "nextDaysOverview");

    auto children = childrenOf(canvas);
    ASSERT_TRUE(children.count("Today, No events today"));
    QAccessibleInterface* today = children["Today, No events today"];
    EXPECT_EQ(today->role(), QAccessible::StaticText);
    EXPECT_EQ(today->text(QAccessible::Help), "No events today");
    // The map is ordered by name, so this finds the first button by name; the card for today is
    // static text and is passed over.
    const auto upNext = std::find_if(children.begin(), children.end(),
        [](const auto& entry) { return entry.second->role() == QAccessible::Button; });
    ASSERT_NE(upNext, children.end());
    EXPECT_TRUE(upNext->first.contains("Tomorrow's standup")) << upNext->first.toStdString();
    EXPECT_EQ(upNext->second->text(QAccessible::Description), "Open this day's schedule; Back returns to today");
    EXPECT_EQ(upNext->second->text(QAccessible::Help), upNext->first + ". Open this day's schedule");
    EXPECT_EQ(toolTipAt(canvas, model.timelineLayout().dayOverviewGeometry().todayRect().center()), PlainText::toolTip("No events today"));

    // Pressing the card opens tomorrow, with its header beside the plot.
    upNext->second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    model.interactionState().setDayZoomActive(false);
    canvas.refresh();
    ASSERT_EQ(model.previewDay(), tomorrow);
    ASSERT_EQ(widgetStateName(canvas.scene().state), "timeline");
    children = childrenOf(canvas);
    ASSERT_TRUE(children.count("Back to current day"));
    QAccessibleInterface* back = children["Back to current day"];
    EXPECT_EQ(back->role(), QAccessible::Button);
    EXPECT_EQ(back->text(QAccessible::Help), "Return to current day");
    EXPECT_EQ(toolTipAt(canvas, model.timelineLayout().dayOverviewGeometry().backRect().center()), PlainText::toolTip("Return to current day"));
    const QString day = model.daySchedules().dayLabel(tomorrow, false);
    // The name joins day and count with a comma, while the help text further down uses a dot
    // between them.
    const QString summaryName = day + ", 2 meetings";
    ASSERT_TRUE(children.count(summaryName)) << summaryName.toStdString();
    QAccessibleInterface* summary = children[summaryName];
    EXPECT_EQ(summary->text(QAccessible::Description), "Adjust to scroll earlier or later meetings");
    EXPECT_EQ(summary->text(QAccessible::Help), day + " · 2 meetings");
    ASSERT_NE(summary->actionInterface(), nullptr);
    // The summary acts like a slider: it offers increase and decrease and has no press action.
    EXPECT_EQ(summary->actionInterface()->actionNames(),
        (QStringList{QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()}));

    // Adjusting pages through the day: later, then back.
    const Instant opened = model.viewport().start;
    summary->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    const Instant later = model.viewport().start;
    EXPECT_GT(later, opened);
    // One step moves by at most 80 percent of the horizon, so that some of the earlier view stays
    // visible. The horizon is in minutes: 240 of them would allow 0.8 * 240 * 60 = 11520 seconds.
    // The tiny addition absorbs rounding.
    EXPECT_LE(later - opened, 0.8 * double(model.settings().horizon) * 60 + 1e-6);
    // The child is looked up again by name, since moving the viewport can replace the children.
    childrenOf(canvas)[summaryName]->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_LT(model.viewport().start, later);

    // The way back returns to today.
    childrenOf(canvas)["Back to current day"]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(model.previewDay());

    // An empty previewed day: the way back and one text for the day.
    model.setPreviewDay(tomorrow + 86400);
    canvas.refresh();
    ASSERT_EQ(widgetStateName(canvas.scene().state), "emptyPreview");
    children = childrenOf(canvas);
    EXPECT_TRUE(children.count("Back to current day"));
    EXPECT_TRUE(children.count(model.daySchedules().dayLabel(tomorrow + 86400, false) + ", No meetings scheduled"));
}

TEST(TimelineCanvas, EveryReturnToNowPopsTheMarkerOnce)
{
    TimelineModel fixture(today());
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    // The canvas has to be shown, because the pop does not start on a hidden one, as the end of
    // this test checks.
    canvas.show();
    canvas.refresh();
    ASSERT_TRUE(canvas.scene().nowX);
    EXPECT_FALSE(canvas.nowMarkerPop().running());
    // The cue is a counter, and a changed value is the signal. The pop starts within this call,
    // before events are processed.
    model.setNowReturnCue(model.nowReturnCue() + 1);
    EXPECT_TRUE(canvas.nowMarkerPop().running());
    // It plays out and comes to rest by itself.
    for (int i = 0; i < 100 && canvas.nowMarkerPop().running(); ++i) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(canvas.nowMarkerPop().running());

    // Not while the canvas is hidden.
    canvas.hide();
    // The cue still changes in the model, but a canvas that nobody sees must not begin an
    // animation.
    model.setNowReturnCue(model.nowReturnCue() + 1);
    EXPECT_FALSE(canvas.nowMarkerPop().running());
}

TEST(TimelineCanvas, EveryMeetingKeepsItsTitleBesideAnAllDayEvent)
{
    // A busy all-day event today ("Quarterly planning week"), the running
    // meeting and a later one, at the widget's natural height. (A strip the
    // user shrinks gives the band half the room, as its metrics say, and a
    // lane that low may hold no title.)
    std::vector<Event> events = today();
    // From 9 hours before to 15 hours after 09:00 is midnight to midnight, so the event covers
    // exactly today. The flag set next is what marks it as an all-day event.
    Event planning = TimelineModel::meeting("planning", "Quarterly planning week", -9 * 60, 15 * 60);
    planning.allDay = true;
    events.push_back(planning);
    TimelineModel fixture(events);
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    const TimelineScene& scene = canvas.scene();
    ASSERT_NE(firstOf(scene, TimelineScene::ItemKind::blocker), nullptr) << "the all-day event is a blocker";
    QStringList titled;
    for (const auto& item : scene.items) {
        // Not every item has a content block, so it is tested before being asked for its title.
        // The all-day event is a blocker and is left out by its kind.
        if (item.kind == TimelineScene::ItemKind::meeting && item.content && item.content->showsTitle())
            titled << item.title;
    }
    EXPECT_EQ(titled, (QStringList{"Standup", "Design review"}));
}

