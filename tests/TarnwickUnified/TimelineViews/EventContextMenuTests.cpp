/*
 * Checks which entries a meeting's right-click menu offers, what they do to the model and how the
 * menu looks. The first test compares the described entries with literal title lists and needs no
 * canvas. The other two build a model fixture, size and refresh a canvas on it, find a tile in its
 * scene and ask for the menu at the tile's centre. Entries are then triggered directly, and their
 * effect is read from the model or from the scene after another refresh.
 */
#include "TimelineViews/EventContextMenu.h"
#include "AppModel/WidgetGeometry.h"
#include "TimelineViews/TimelineCanvas.h"

#include "MenuLook.h"
#include "TimelineModelFixture.h"

#include <gtest/gtest.h>

#include <QMenu>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Separators become "---" so that a whole menu, dividers and order included, can be compared as
// one list of strings.
QStringList titles(const std::vector<EventMenuItem>& items)
{
    QStringList out;
    for (const EventMenuItem& item : items)
        out << (item.kind == EventMenuItem::Kind::separator ? QStringLiteral("---") : item.title);
    return out;
}

// Uses the same "---" marker as the overload for described items, so a built menu and its
// description can be compared directly.
QStringList titles(const QMenu& menu)
{
    QStringList out;
    for (const QAction* action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return out;
}

} // namespace

TEST(EventContextMenu, EntriesThatDoNotApplyAreLeftOutAndTheDividersFollowPreparation)
{
    Event bare = TimelineModel::meeting("m", "Sync", 0, 30);
    Event full = bare;
    // The parse result is dereferenced unchecked, so the literal has to be a link that parses.
    full.links = {*WebLink::parse("https://meet.google.com/abc-defg-hij")};
    full.calendarURL = WebLink::parse("https://calendar.google.com/calendar/event?eid=abc");
    Event demo = bare;
    demo.demoJoinable = true;
    Event context = full;
    context.category = Category::context;

    struct Case {
        const char* name;
        Event event;
        bool preparation;
        QStringList expected;
    };
    // Dividers stay even when the group between them is empty: the bare event has two in a row
    // because it has nothing to copy or open. Preparation brings a divider of its own, so
    // switching it on turns two dividers into three.
    const std::vector<Case> cases{
        {"bare, preparation off", bare, false, {"Open details", "---", "---", "Hide from timeline"}},
        {"bare, preparation on", bare, true, {"Open details", "---", "Prepare for Meeting…", "---", "---", "Hide from timeline"}},
        {"demo-joinable without links", demo, false, {"Open details", "Join meeting", "---", "---", "Hide from timeline"}},
        {"links and a calendar page", full, true,
            {"Open details", "Join meeting", "---", "Prepare for Meeting…", "---", "Copy meeting link", "Open in Google Calendar",
                "---", "Hide from timeline"}},
        {"a context event never joins", context, false,
            {"Open details", "---", "Copy meeting link", "Open in Google Calendar", "---", "Hide from timeline"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(EventContextMenu::describe(c.event, c.preparation)), c.expected) << c.name;
}

TEST(EventContextMenu, ARightClickOnAMeetingOpensItsMenuWhoseEntriesActOnTheModel)
{
    TimelineModel fixture({TimelineModel::meeting("standup", "Standup", -10, 20),
        TimelineModel::meeting("review", "Design review", 60, 120)});
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();

    // Matches a tile whose id list is exactly this one id. The pointer leads into the canvas's own
    // scene, so tiles are looked up again after a refresh instead of being kept across it.
    const auto tileOf = [&](const QString& id) -> const TimelineScene::Item* {
        for (const auto& item : canvas.scene().items) {
            if (item.kind == TimelineScene::ItemKind::meeting && item.ids == QStringList{id})
                return &item;
        }
        return nullptr;
    };
    EXPECT_EQ(canvas.contextMenuAt(QPointF(-5, -5)), nullptr) << "nothing away from meetings";

    const TimelineScene::Item* review = tileOf("review");
    ASSERT_NE(review, nullptr);
    auto menu = canvas.contextMenuAt(review->rect.center());
    ASSERT_NE(menu, nullptr);
    // Stops the test here if the tile has no event, because the next statement dereferences it.
    ASSERT_TRUE(review->shownEvent());
    EXPECT_EQ(titles(*menu),
        titles(EventContextMenu::describe(*review->shownEvent(), model.settings().preparationEnabled())));
    // Captures the menu variable by reference, so after the variable is reassigned below the same
    // lambda searches the new menu. The cast on the null result gives both returns the same type,
    // which the deduced return type needs.
    const auto entry = [&](const QString& title) {
        for (QAction* action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_NE(entry("Open details"), nullptr);
    // These are fatal assertions because a missing entry would come back as null and then be
    // triggered.
    ASSERT_NE(entry("Hide from timeline"), nullptr);

    // Hiding writes the set back, and the block is gone after the next render.
    entry("Hide from timeline")->trigger();
    EXPECT_TRUE(model.hidden().contains("review"));
    canvas.refresh();
    EXPECT_EQ(tileOf("review"), nullptr);
    const TimelineScene::Item* standup = tileOf("standup");
    ASSERT_NE(standup, nullptr);

    menu = canvas.contextMenuAt(standup->rect.center());
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(entry("Open details"), nullptr);
    entry("Open details")->trigger();
    EXPECT_EQ(model.selected(), QStringList{"standup"});
}

TEST(EventContextMenu, TheMenuIsDarkAndEveryEntryWithASymbolShowsItInTheMenusText)
{
    Event meeting = TimelineModel::meeting("review", "Design review", 30, 60);
    meeting.links = {*WebLink::parse("https://meet.google.com/abc-defg-hij")};
    TimelineModel fixture({meeting});
    AppModel& model = *fixture.model;
    TimelineCanvas canvas(model);
    canvas.resize(int(model.widgetGeometry().widgetWidth()), int(model.widgetGeometry().widgetHeight()));
    canvas.refresh();
    const TimelineScene::Item* tile = nullptr;
    for (const auto& item : canvas.scene().items) {
        // The fixture holds a single event, so any meeting tile that shows an event is the right
        // one.
        if (item.kind == TimelineScene::ItemKind::meeting && item.shownEvent())
            tile = &item;
    }
    ASSERT_NE(tile, nullptr);
    auto menu = canvas.contextMenuAt(tile->rect.center());
    ASSERT_NE(menu, nullptr);

    const auto items = EventContextMenu::describe(*tile->shownEvent(), model.settings().preparationEnabled());
    const auto symbols = std::count_if(items.begin(), items.end(), [](const EventMenuItem& item) { return !item.symbol.isEmpty(); });
    // The link on the meeting brings in the join and copy entries. The bound is a minimum because
    // the preparation setting can add a further entry.
    ASSERT_GE(symbols, 4) << "open, join, copy and hide";
    const MenuLook look = menuLook(*menu);
    EXPECT_LT(relativeLuminance(look.ground), 0.05) << look.ground.name().toStdString();
    EXPECT_EQ(look.icons, symbols);
    // A menu without any measured icon yields 0 here and fails, rather than passing for lack of a
    // value.
    EXPECT_GE(look.weakestIconContrast.value_or(0), 4.5);
}
