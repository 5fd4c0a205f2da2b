/*
 * Drives a status item controller without a desktop panel and checks its tooltip, accessibility
 * label, badge and menu. Each test builds a Harness, changes the plain fields that the
 * controller's callbacks read, then calls the controller or emits the menu's own signals and
 * compares what comes back. A changed field takes effect only when the controller reads it again,
 * so the order of change, refresh request and event loop turn is part of what is tested.
 */
#include "Windows/StatusItemController.h"

#include "Platform/MemoryStatusTray.h"

#include "TarnwickUnified/TimelineViews/MenuLook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// A controller over state the test sets, recording what the menu asks for.
struct Harness {
    // Empty means the count is unknown, which differs from 0: after a refresh, 0 shows a check
    // mark and empty shows no badge.
    std::optional<int> count;
    bool refreshing = false;
    StatusMenuState state;
    int menuReads = 0;
    std::vector<QString> calls;
    // Declared after the state its callbacks read, so it is destroyed before that state.
    std::unique_ptr<StatusItemController> controller;
    MemoryStatusTray* tray = nullptr; // the controller's

    // The callbacks capture this, so a Harness must stay where it was built; moving it would leave
    // them pointing at the old object.
    Harness()
    {
        auto memoryTray = std::make_unique<MemoryStatusTray>();
        // Taken before the move below empties memoryTray; the pointer is good only while the
        // controller keeps the tray.
        tray = memoryTray.get();
        // The returned callback keeps the pointer and not a copy of the text, so pass string
        // literals.
        const auto record = [this](const char* name) { return [this, name] { calls.emplace_back(name); }; };
        controller = std::make_unique<StatusItemController>(
            StatusItemController::Sources{
                .menuState = [this] { ++menuReads; return state; },
                .badgeCount = [this] { return count; },
                .isRefreshing = [this] { return refreshing; },
            },
            StatusItemController::Actions{
                .live = record("live"),
                .nextMeetingDetails = [this](const QString& id) { calls.push_back("details " + id); },
                .joinMeeting = [this](const std::vector<Event>& targets) {
                    // Records the number of targets and the first one's id, as in "join 1 review";
                    // an empty list gives "join 0 " without touching front().
                    calls.push_back("join " + QString::number(targets.size()) + " " + (targets.empty() ? QString() : targets.front().id));
                },
                .morningBrief = record("morning"),
                .refreshCalendars = record("refresh"),
                .settings = record("settings"),
                .about = record("about"),
                .quit = record("quit"),
            },
            StatusMenuSetup{}, std::move(memoryTray));
    }

    QString toolTip() { return tray->toolTip(); }
    void turn() { QCoreApplication::processEvents(); }
    // Emitting the signal runs the controller's opening work without putting a popup on a screen.
    void openMenu() { Q_EMIT controller->menu()->aboutToShow(); }
    void closeMenu() { Q_EMIT controller->menu()->aboutToHide(); }
    QAction* action(const QString& text)
    {
        for (QAction* action : controller->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
};

} // namespace

TEST(StatusItem, TheBadgeAndTooltipFollowTheCount)
{
    Harness h;
    h.controller->show();
    EXPECT_EQ(h.toolTip(), "Pellmoor Calendar · open menu"); // no count yet: nothing redrawn
    EXPECT_EQ(h.controller->accessibilityLabel(), "Pellmoor Calendar P monogram: open menu");
    EXPECT_EQ(h.controller->badgeRedraws(), 0);

    struct Step {
        std::optional<int> count;
        QString toolTip;
        std::optional<QString> badge;
    };
    // Each count differs from the one before it, so every refresh has something to redraw. The
    // last step also shows that a missing count reads as unavailable once refreshed, unlike the
    // untouched tooltip at the start.
    const Step steps[] = {
        {0, "Pellmoor Calendar · No accepted meetings left today", "✓"},
        {3, "Pellmoor Calendar · 3 accepted meetings left today, including any in progress", "3"},
        {std::nullopt, "Pellmoor Calendar · Calendar status unavailable", std::nullopt},
    };
    for (const Step& step : steps) {
        h.count = step.count;
        h.controller->refreshStatusBadge();
        EXPECT_EQ(h.toolTip(), step.toolTip);
        EXPECT_EQ(h.controller->accessibilityLabel(), step.toolTip + ". Open menu");
        EXPECT_EQ(h.controller->displayedBadge(), step.badge);
    }

    // 12 and 15 both read "10+": the second changes nothing, not even the tooltip.
    h.count = 12;
    h.controller->refreshStatusBadge();
    const int redraws = h.controller->badgeRedraws();
    h.count = 15;
    h.controller->refreshStatusBadge();
    EXPECT_EQ(h.controller->badgeRedraws(), redraws);
    EXPECT_EQ(h.toolTip(), "Pellmoor Calendar · 12 accepted meetings left today, including any in progress");
}

TEST(StatusItem, BadgeRedrawsAreCoalescedAndHeldWhileTheMenuIsOpenOrARefreshRuns)
{
    Harness h;
    h.controller->show();
    h.count = 1;
    // Five requests must leave one redraw pending, so the single turn below takes the total from 0
    // to 1.
    for (int change = 0; change < 5; ++change)
        h.controller->scheduleBadgeRefresh();
    EXPECT_EQ(h.controller->badgeRedraws(), 0); // not before the turn ends
    h.turn();
    EXPECT_EQ(h.controller->badgeRedraws(), 1);

    // With the menu open nothing changes; closing it redraws once.
    h.openMenu();
    h.count = 2;
    h.controller->scheduleBadgeRefresh();
    h.turn();
    EXPECT_EQ(h.controller->displayedBadge(), "1");
    // No turn follows, so the held redraw has to happen within the close itself.
    h.closeMenu();
    EXPECT_EQ(h.controller->displayedBadge(), "2");
    EXPECT_EQ(h.controller->badgeRedraws(), 2);

    // A host that never reports the menu closed holds the badge only so long.
    h.controller->setMenuTrackingLimit(std::chrono::milliseconds(10));
    h.openMenu();
    h.count = 3;
    h.controller->scheduleBadgeRefresh();
    h.turn();
    EXPECT_EQ(h.controller->displayedBadge(), "2");
    QElapsedTimer waited;
    waited.start();
    // Processing events lets the tracking limit expire; the 5 s bound turns a controller that
    // never lets go into a failed check instead of a hang.
    while (h.controller->menuTracking() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(h.controller->displayedBadge(), "3");
    h.closeMenu(); // a late close changes nothing
    EXPECT_EQ(h.controller->badgeRedraws(), 3);

    // During a refresh the badge keeps its image and tooltip.
    h.refreshing = true;
    h.count = 4;
    h.controller->refreshStatusBadge();
    EXPECT_EQ(h.controller->displayedBadge(), "3");
    h.refreshing = false;
    // Clearing the flag tells the controller nothing, so the badge has to be asked for again.
    h.controller->refreshStatusBadge();
    EXPECT_EQ(h.controller->displayedBadge(), "4");
}

TEST(StatusItem, TheMenuIsRebuiltWhenItOpensAndItsItemsReachTheirActions)
{
    Harness h;
    // Starts 120 s after the base time and lasts 1800 s, in line with the "2m" and "30m" in the
    // titles below, which are fixed text and not computed from it.
    const Event next{.id = "review", .title = "Review", .start = Instant::fromUnixSeconds(1741600800 + 120),
        .end = Instant::fromUnixSeconds(1741600800 + 1920), .demoJoinable = true};
    h.state.nowTitle = "Now: Free for 2m";
    h.state.nextTitle = "Next: Review · 10:02 · 30m";
    h.state.nextMeetingID = "review";
    h.state.joinTitle = "Join next meeting";
    h.state.joinTargets = {next};
    h.state.calendarAccess = true;
    h.state.morningPreparationEnabled = true;

    // A baseline, so that reads made while the controller was built do not count against the
    // opening.
    const int readsBefore = h.menuReads;
    h.openMenu();
    EXPECT_EQ(h.menuReads, readsBefore + 1);
    EXPECT_EQ(h.controller->menu()->actions()[0]->text(), "Now: Free for 2m");
    EXPECT_FALSE(h.controller->menu()->actions()[0]->isEnabled());
    EXPECT_EQ(h.controller->menu()->minimumWidth(), NativeStatusMenu::minimumWidth);

    // Changes while it is open wait for the next opening.
    h.state.nowTitle = "Now: changed";
    // Even an explicit update must leave the open menu's entries alone.
    h.controller->updateMenuItems();
    EXPECT_EQ(h.controller->menu()->actions()[0]->text(), "Now: Free for 2m");

    // The join targets are those of the opening, even if the state moved on.
    h.state.joinTargets.clear();
    for (const char* text : {"Next: Review · 10:02 · 30m", "Join next meeting", "Morning brief", "Refresh Calendars",
             "Settings…", "About Pellmoor Calendar", "Quit Pellmoor Calendar"}) {
        QAction* action = h.action(text);
        // Stops the test before a missing entry is dereferenced.
        ASSERT_NE(action, nullptr) << text;
        action->trigger();
    }
    h.closeMenu();
    // The order is that of the triggers. Since joinTargets was cleared before them, "join 1
    // review" proves the opening's copy was used; reading the state at the click would record
    // "join 0 ".
    const std::vector<QString> expected{"details review", "join 1 review", "morning", "refresh", "settings", "about", "quit"};
    EXPECT_EQ(h.calls, expected);

    h.openMenu();
    EXPECT_EQ(h.controller->menu()->actions()[0]->text(), "Now: changed");
}

TEST(StatusItem, TheTrayMenuAndItsSubmenusTakeTheProgramsDarkLook)
{
    Harness h;
    h.openMenu();
    const tarnwick::testing::MenuLook look = tarnwick::testing::menuLook(*h.controller->menu());
    EXPECT_LT(tarnwick::testing::relativeLuminance(look.ground), 0.05) << look.ground.name().toStdString();
    // The status lines are disabled entries; they must still read.
    const QPalette palette = h.controller->menu()->palette();
    // The Disabled group is named because color() with a role alone reads the palette's current
    // group.
    EXPECT_GE(tarnwick::testing::contrastRatio(palette.color(QPalette::Disabled, QPalette::Text), look.ground), 4.5);
    h.closeMenu();

    // A submenu filled into the tray menu later takes the look as well.
    NativeStatusMenu::fill(*h.controller->menu(),
        {StatusMenuItem{.kind = StatusMenuItem::Kind::submenu, .title = "More", .submenu = {StatusMenuItem{.title = "Inner"}}}}, {});
    // Looks for the new entry at the front, so fill must not append it after the entries left from
    // the opening above.
    QMenu* submenu = h.controller->menu()->actions().front()->menu();
    ASSERT_NE(submenu, nullptr);
    EXPECT_LT(tarnwick::testing::relativeLuminance(tarnwick::testing::menuLook(*submenu).ground), 0.05);
}
