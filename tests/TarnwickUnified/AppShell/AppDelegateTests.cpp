/*
 * Launches an AppDelegate on an in-memory model and checks what the user meets: tray menu,
 * welcome, settings and event details, and then quitting, updates and stopping an agent. The
 * fixture's launched() builds the model from ModelParts, gives it the calendars to be read, hands
 * everything to the delegate and calls launch(). Tests then drive the delegate or its windows and
 * read the results back from the model, m_store or the preference file. Those that do not quit
 * through requestTermination end with willTerminate. Two table tests, for the release notes
 * decision and the welcome's placement, need no delegate, and two others run on a private X server
 * because they depend on real window exposure, position or key input.
 */
#include "AppShell/AppDelegate.h"
#include "AssistantRuntimes/NativeAgentProcessRunner.h"
#include "AppModel/EventActivation.h"
#include "AppShell/BundleInfo.h"
#include "AppShell/WelcomeWindowPlacement.h"
#include "SettingsViews/AboutPage.h"
#include "SettingsViews/FirstRunView.h"
#include "SettingsViews/SettingsView.h"
#include "Briefs/MemoryBriefReminderCenter.h"
#include "Windows/WidgetWindowController.h"
#include "Windows/MeetingDetailController.h"
#include "Windows/StatusItemController.h"

#include "TarnwickUnified/AppModel/AppModelFixture.h"
#include "TarnwickUnified/Platform/EventLoopWait.h"
#include "TarnwickUnified/Updates/MemoryUpdateFramework.h"
#include "TestSupport/Coroutines.h"
#include "TestSupport/PrivateXServer.h"
#include "TestSupport/ProcessRun.h"

#include <QAction>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <csignal>

using namespace tarnwick;
using namespace tarnwick::testing;

// Runs decide() on plain inputs, with no window or stored preference. markSeen differs from
// nothing: a fresh installation records its build silently, while a welcome on screen or missing
// calendar setup records nothing, so a later launch can still show the notes.
TEST(WhatsNewDecision, ShowsOnceAfterAnUpgradeAndNeverForAFreshInstallation)
{
    using WhatsNewDecision::Action;
    struct Case {
        const char* what;
        WhatsNewDecision::Inputs inputs;
        Action action;
    };
    // The build is text and must parse as a whole number before it is compared with lastSeen. "+8"
    // parses to 8, which is above 7, so the notes show; "7.1", an empty text and a number too
    // large for the integer type all give nothing, even for a user with saved settings.
    const Case cases[] = {
        {"upgrade", {.build = "7", .lastSeen = 6, .hadSavedSettings = true}, Action::showAndMarkSeen},
        {"seen already", {.build = "7", .lastSeen = 7, .hadSavedSettings = true}, Action::nothing},
        {"fresh installation", {.build = "7", .lastSeen = 0, .hadSavedSettings = false}, Action::markSeen},
        {"welcome visible: retried later", {.build = "7", .hadSavedSettings = true, .welcomeVisible = true}, Action::nothing},
        {"setup needed", {.build = "7", .hadSavedSettings = true, .needsCalendarSetup = true}, Action::nothing},
        {"decimal build", {.build = "7.1", .hadSavedSettings = true}, Action::nothing},
        {"signed build", {.build = "+8", .lastSeen = 7, .hadSavedSettings = true}, Action::showAndMarkSeen},
        {"empty build", {.build = "", .hadSavedSettings = true}, Action::nothing},
        {"overflowing build", {.build = "99999999999999999999", .hadSavedSettings = true}, Action::nothing},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after one fails, and the row's text
    // names the one that did.
    for (const Case& c : cases)
        EXPECT_EQ(WhatsNewDecision::decide(c.inputs), c.action) << c.what;
}

// Members set before launched() shape the next launch, and a test may launch several times. The
// preference directory lives as long as the fixture, so later launches in one test read the same
// preferences.json.
class AppDelegateTest : public AppModelTest {
protected:
    // Takes the model's starting parts and the answer to the question about quitting without
    // saving. The default answer is false, which keeps the program open.
    std::unique_ptr<AppDelegate> launched(ModelParts parts = {}, std::function<bool()> confirm = [] { return false; })
    {
        make(std::move(parts));
        // Permission and calendars have to be in the source before launch(), since that is when
        // the model starts and reads them.
        m_source->permissionState = CalendarPermission::fullAccess;
        m_source->result = m_launchCalendars;
        auto notifier = std::make_unique<MemoryDesktopNotifier>();
        // Keeps a plain pointer before ownership moves into the options below.
        m_notifier = notifier.get();
        // makeModel moves m_model out of the fixture, so after launch the model is reached through
        // delegate->model(). m_updates is moved too: a test that launches again must set it again.
        auto delegate = std::make_unique<AppDelegate>(AppDelegate::Options{
            .arguments = m_launchArguments,
            .makeModel = [this] { return std::move(m_model); },
            .notifier = std::move(notifier),
            .preferences = PreferenceDomain(m_preferences.filePath("preferences.json")),
            .confirmQuitWithoutSaving = std::move(confirm),
            .updates = std::move(m_updates),
        });
        delegate->launch();
        return delegate;
    }

    // The menu's titles as they show when it opens.
    static QStringList menuTitles(AppDelegate& delegate)
    {
        // Emitting aboutToShow brings the titles up to date without opening a popup, which would
        // need a display and a user to close it. The matching aboutToHide follows once the titles
        // are read, so the menu is not left believing it is open.
        QMenu* menu = delegate.statusItem()->menu();
        Q_EMIT menu->aboutToShow();
        QStringList titles;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->isVisible())
                titles << action->text();
        }
        Q_EMIT menu->aboutToHide();
        return titles;
    }

    QTemporaryDir m_preferences;
    // The command line and what the desktop store holds at the next launch.
    QStringList m_launchArguments;
    CalendarReadResult m_launchCalendars;
    // Owned through the delegate's options and replaced at each launch, so it must not be used
    // after that delegate is gone.
    MemoryDesktopNotifier* m_notifier = nullptr;
    std::unique_ptr<UpdateController> m_updates; // none: the system's
};

TEST_F(AppDelegateTest, LaunchStartsTheModelAndTheTrayMenuReadsItsState)
{
    auto delegate = launched();
    AppModel& model = *delegate->model();
    EXPECT_TRUE(model.backgroundStarted());
    QMenu* menu = delegate->statusItem()->menu();
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    QStringList titles;
    // Separators and hidden actions are skipped, so front() and back() below are the first and
    // last entries a user would see.
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->isVisible())
            titles << action->text();
    }
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_TRUE(titles.front().startsWith("Now")) << titles.join(" | ").toStdString();
    EXPECT_TRUE(titles.contains("Settings…")) << titles.join(" | ").toStdString();
    EXPECT_EQ(titles.back(), "Quit Pellmoor Calendar");
    delegate->willTerminate();
}

TEST_F(AppDelegateTest, LaunchHandsTheAnswersToMeetingRemindersToTheModel)
{
    // Shared with the model's parts, so the test can answer a reminder through the same center the
    // launched program listens to.
    const auto center = std::make_shared<MemoryBriefReminderCenter>();
    ModelParts parts;
    parts.stored.roles = {{"work", CalendarRole::meeting}};
    parts.reminders = center;
    auto delegate = launched(std::move(parts));
    AppModel& model = *delegate->model();
    model.setCalendars({CalendarInfo{.id = "work", .title = "Work", .account = "Work", .accountID = QStringLiteral("acct")}});
    // The event belongs to "work", whose stored role is meeting, and starts 3600 seconds after the
    // fixture's start, so it lies ahead when the answer arrives.
    model.setEvents({Event{.id = "m1", .calendarID = "work", .title = "Review", .start = start + 3600, .end = start + 7200}});

    center->respond(BriefReminderResponse{.eventID = "m1", .action = BriefReminderAction::skip});
    // Gives an answer delivered through the event loop the chance to reach the model before the
    // check.
    QCoreApplication::processEvents();

    EXPECT_EQ(dynamic_cast<RecordingBriefFeature&>(model.briefFeature()).skippedNotifications, (std::set<QString>{"m1"}));
    delegate->willTerminate();
}

TEST_F(AppDelegateTest, QuittingWithAnAgentRunningLeavesNoProcessOfIt)
{
    auto delegate = launched();
    // The runner registers its process in the delegate's own groups. That link is what lets
    // willTerminate find and stop the agent; with separate groups the process would outlive the
    // quit.
    NativeAgentProcessRunner runner(delegate->agentGroups());
    // An agent that ignores SIGTERM and names itself in its first record.
    const AgentInvocation stubborn{
        .executable = QUrl::fromLocalFile(QStringLiteral("/bin/sh")),
        .arguments = {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo \"{\\\"pid\\\":$$}\"; exec sleep 30")},
        .directory = QUrl::fromLocalFile(QDir::tempPath()),
        .environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
        .input = {},
    };
    // Filled from the first record. The script prints $$ and then uses exec, which keeps both the
    // pid and the ignored SIGTERM, so this number is the sleeping process itself.
    pid_t agent = 0;
    std::optional<Result<AgentProcessResult, AgentRunError>> outcome;
    // The lambda is a coroutine that uses its captures after suspending, so it is kept in a named
    // variable that outlives the task. Called as a temporary, it would leave the coroutine with a
    // dangling closure.
    const auto start = [&]() -> QCoro::Task<> {
        outcome.emplace(co_await runner.run(stubborn, [&agent](QByteArray record) -> QCoro::Task<std::optional<AgentRunError>> {
            agent = pid_t(QJsonDocument::fromJson(record).object().value(QStringLiteral("pid")).toInt());
            co_return std::nullopt;
        }, {}));
    };
    QCoro::Task<> running = start();
    QElapsedTimer waited;
    waited.start();
    // Pumps events for up to five seconds until the pid arrives. A plain sleep would block the
    // loop that delivers the agent's output.
    while (agent == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_NE(agent, 0);

    delegate->willTerminate();
    // Signal 0 sends nothing and only tests whether the pid exists. A killed but uncollected child
    // would still exist as a zombie, so a failure here shows that it was also reaped.
    EXPECT_NE(::kill(agent, 0), 0) << "the agent was stopped and collected before the program quits";
    tarnwick::testing::runTask(std::move(running));
    ASSERT_TRUE(outcome && *outcome);
    // 137 is 128 + 9, the usual code for a process ended by SIGKILL: the ignored SIGTERM was not
    // enough.
    EXPECT_EQ((*outcome)->exitCode, 137);
    EXPECT_EQ(delegate->agentGroups().count(), 0u);
}

TEST_F(AppDelegateTest, AFreshInstallationMarksTheBuildSeenWithoutShowingIt)
{
    auto delegate = launched({.hasSaved = false});
    EXPECT_EQ(delegate->whatsNewWindow(), nullptr);
    // Reads through a second PreferenceDomain on the same path, before the delegate terminates, so
    // the build must have been written to the file during launch.
    const auto stored = PreferenceDomain(m_preferences.filePath("preferences.json")).value("PellmoorLastSeenReleaseBuild");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->get<qint64>(), *BundleInfo::parseBuild(BundleInfo::buildText()));
    delegate->willTerminate();
}

TEST_F(AppDelegateTest, ClosingTheWelcomeMarksOnboardingSeen)
{
    auto delegate = launched();
    delegate->showWelcome();
    ASSERT_NE(delegate->welcomeWindow(), nullptr);
    EXPECT_FALSE(delegate->model()->settings().onboardingSeen);
    // Closing is what sets the flag; showing the window alone leaves it false, as the check above
    // establishes.
    delegate->welcomeWindow()->close();
    EXPECT_TRUE(delegate->model()->settings().onboardingSeen);
    QWidget* first = delegate->welcomeWindow();
    delegate->showWelcome();
    EXPECT_EQ(delegate->welcomeWindow(), first) << "the window is kept and reused";
    delegate->willTerminate();
}

// Each way of leaving goes through three launches: a new user who sees the welcome, a launch from
// the saved settings that does not, and one with --show-setup that does despite onboardingSeen.
TEST_F(AppDelegateTest, LeavingTheWelcomeAnyWayKeepsItClosedAtLaterLaunchesButForShowSetup)
{
    struct Case {
        const char* what;
        std::function<void(QWidget& window)> leave;
    };
    const Case cases[] = {
        {"Set up later", [](QWidget& window) { window.findChild<QPushButton*>("welcomeLater")->click(); }},
        {"the close button", [](QWidget& window) { window.close(); }},
    };
    for (const Case& c : cases) {
        // Clears the --show-setup left by the previous row; otherwise the first launch would show
        // the welcome because it was asked to, not because the user is new.
        m_launchArguments = {};
        auto first = launched();
        QWidget* window = first->welcomeWindow();
        ASSERT_NE(window, nullptr) << c.what << ": a new user meets the welcome";
        EXPECT_TRUE(window->isVisible());
        ASSERT_NE(window->findChild<FirstRunView*>(), nullptr);
        c.leave(*window);
        EXPECT_FALSE(window->isVisible()) << c.what;
        EXPECT_TRUE(first->model()->settings().onboardingSeen) << c.what;
        EXPECT_EQ(first->welcomeWindow(), window) << c.what << ": the window is kept";
        first->willTerminate();
        // Taken by value after termination, so the two launches below start from exactly what this
        // row saved.
        const Settings saved = m_store->value();
        EXPECT_TRUE(saved.onboardingSeen) << c.what << ": saved";

        auto next = launched({.stored = saved});
        EXPECT_EQ(next->welcomeWindow(), nullptr) << c.what << ": not at the next launch";
        next->willTerminate();

        m_launchArguments = {QStringLiteral("--show-setup")};
        auto asked = launched({.stored = saved});
        ASSERT_NE(asked->welcomeWindow(), nullptr) << c.what << ": --show-setup opens it again";
        EXPECT_TRUE(asked->welcomeWindow()->isVisible());
        asked->willTerminate();
    }
}

TEST_F(AppDelegateTest, TheFirstLaunchConnectsTheDesktopStoreAndWelcomesOnChoosingCalendars)
{
    m_launchCalendars.calendars = {
        CalendarInfo{.id = "work", .title = "Work", .account = "Work", .accountID = QStringLiteral("acct"), .isPrimary = true},
        CalendarInfo{.id = "home", .title = "Home", .account = "Home", .accountID = QStringLiteral("home")},
    };
    auto delegate = launched({.hasSaved = false});
    // The calendars are read asynchronously, so roles and the welcome's content are checked only
    // after the pending work has run.
    settle();
    AppModel& model = *delegate->model();
    EXPECT_FALSE(model.settings().roles.empty()) << "the store's calendars got their first roles";
    ASSERT_NE(delegate->welcomeWindow(), nullptr) << "first roles do not skip the welcome";
    auto* view = delegate->welcomeWindow()->findChild<FirstRunView*>();
    ASSERT_NE(view, nullptr);
    // Asks the view's own rule about the model's current state, so the connected stage is
    // confirmed apart from the widgets checked below.
    EXPECT_TRUE(FirstRunView::calendarConnected(CalendarPageModel::of(model)));
    EXPECT_NE(view->findChild<QWidget*>("welcomeCalendar-work"), nullptr);
    EXPECT_NE(view->findChild<QWidget*>("welcomeCalendar-home"), nullptr);
    bool titled = false;
    // isVisibleTo(view) tells whether the label would show when the view does. A page that exists
    // but is hidden within the view therefore does not count as the one presented.
    for (const QLabel* label : view->findChildren<QLabel*>())
        titled = titled || (label->text() == "Choose what appears in your timeline" && label->isVisibleTo(view));
    EXPECT_TRUE(titled);
    delegate->willTerminate();
}


TEST_F(AppDelegateTest, OneSettingsWindowTurnsToThePageAskedFor)
{
    auto delegate = launched();
    delegate->showSettings(SettingsPage::about);
    QWidget* window = delegate->settingsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(delegate->settingsView(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Pellmoor Calendar Settings");
    EXPECT_EQ(window->objectName(), "pellmoor-settings");
    EXPECT_EQ(delegate->settingsView()->headerTitle(), "About");
    // The About page and the tray's build line give the one version the build has.
    auto* about = window->findChild<AboutPage*>();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->versionLabel().text(), BundleInfo::shortVersion());
    EXPECT_TRUE(menuTitles(*delegate).contains("v" + BundleInfo::shortVersion()));

    // Left at another page, the About action still shows About.
    delegate->settingsView()->selectPage(SettingsPage::widgetAppearance);
    // Closing only hides the window: the next showSettings must return the same pointer, visible
    // again and turned to the requested page instead of the one left open.
    window->close();
    delegate->showSettings(SettingsPage::about);
    EXPECT_EQ(delegate->settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate->settingsView()->page(), SettingsPage::about);
    delegate->showSettings(SettingsPage::calendars);
    EXPECT_EQ(delegate->settingsView()->headerTitle(), "Calendars");
    delegate->willTerminate();
}

TEST(WelcomeWindowPlacement, TheWelcomeKeepsOffTheStripInsideTheWorkArea)
{
    const QRect work(0, 0, 1280, 700);
    const QSize welcome(560, 620);
    struct Case {
        const char* what;
        std::optional<QRect> strip;
        QRect frame;
    };
    // The 560 by 620 welcome centres in the 1280 by 700 area at x (1280 - 560) / 2 = 360 and y
    // (700 - 620) / 2 = 40. Above a strip at 660 there are 40 spare pixels, so y is 20. A strip at
    // 560 leaves too little height, so the frame is cut to 560 from y 0. Below a strip ending at
    // 40 there are 660 pixels, giving y 40 + 20 = 60. A strip at x 1400 lies outside the area and
    // changes nothing.
    const Case cases[] = {
        {"no strip: centred in the work area", std::nullopt, QRect(360, 40, 560, 620)},
        {"room above: centred there", QRect(200, 660, 900, 40), QRect(360, 20, 560, 620)},
        {"too low a room: shortened at the top", QRect(200, 560, 900, 140), QRect(360, 0, 560, 560)},
        {"strip dragged up: below it", QRect(200, 0, 900, 40), QRect(360, 60, 560, 620)},
        {"strip on another display", QRect(1400, 660, 900, 40), QRect(360, 40, 560, 620)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WelcomeWindowPlacement::frame(welcome, work, c.strip), c.frame) << c.what;
}

namespace {

// windowHandle() is null until the native window exists, so each step is checked before the next.
// Exposed is stronger than isVisible(), which turns true before the X server has put the window on
// screen.
bool exposed(QWidget* window) { return window && window->windowHandle() && window->windowHandle()->isExposed(); }

// Sends the key through the X server to whichever window has the focus, so callers must first wait
// for the intended window to be active.
void xdotoolKey(const char* keys) { runProcess(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}); }

} // namespace

TEST_F(AppDelegateTest, OnTheXServerTheWelcomeOpensAboveTheStrip)
{
    // Outside the private server the test asks for itself to be run there by name and returns. The
    // string repeats the suite and test name, so renaming the test means changing it as well.
    if (!onPrivateXServer())
        return runOnPrivateXServer("AppDelegateTest.OnTheXServerTheWelcomeOpensAboveTheStrip");
    auto delegate = launched();
    QWidget& strip = delegate->widget()->panel();
    ASSERT_TRUE(runEventsUntil([&] { return exposed(&strip); })) << "the strip shows";
    delegate->showWelcome();
    QWidget* welcome = delegate->welcomeWindow();
    ASSERT_TRUE(runEventsUntil([&] { return exposed(welcome); }));
    // The window can still be moved after its first exposure, so the geometry is read only after
    // another 200 ms of events.
    runEventsFor(200);

    const QRect work = strip.screen()->availableGeometry();
    const QRect frame = welcome->frameGeometry();
    const QRect stripFrame = strip.frameGeometry();
    EXPECT_TRUE(work.contains(frame)) << "off the desktop's panel";
    // QRect's bottom() is the last row inside the frame, so being strictly less than the strip's
    // top means that no row is shared.
    EXPECT_LT(frame.bottom(), stripFrame.top()) << "above the strip, whose time marker stays in sight";
    // Integer centres round, so one pixel of difference is allowed.
    EXPECT_LE(std::abs(frame.center().x() - work.center().x()), 1);
    delegate->willTerminate();
}

TEST_F(AppDelegateTest, OnTheXServerEscapeAndControlWCloseTheShellWindows)
{
    if (!onPrivateXServer())
        return runOnPrivateXServer("AppDelegateTest.OnTheXServerEscapeAndControlWCloseTheShellWindows");
    auto delegate = launched();
    AppDelegate& shell = *delegate;
    struct Case {
        const char* what;
        std::function<QWidget*()> open;
    };
    // Settings and about open the same window on different pages, and every row is opened again
    // for the second key, so this also shows that a window closed from the keyboard can be
    // reopened.
    const Case windows[] = {
        {"welcome", [&] { shell.showWelcome(); return shell.welcomeWindow(); }},
        {"settings", [&] { shell.showSettings(SettingsPage::app); return shell.settingsWindow(); }},
        {"about", [&] { shell.showSettings(SettingsPage::about); return shell.settingsWindow(); }},
        {"what's new", [&] {
             EXPECT_TRUE(shell.showWhatsNewWindow()) << "release notes are built in";
             return shell.whatsNewWindow();
         }},
    };
    for (const char* keys : {"Escape", "ctrl+w"}) {
        for (const Case& c : windows) {
            QWidget* window = c.open();
            ASSERT_NE(window, nullptr) << c.what;
            // Waiting for exposure alone is not enough: without activation the key would go to
            // another window.
            ASSERT_TRUE(runEventsUntil([&] { return exposed(window) && window->isActiveWindow(); }))
                << c.what << " takes the keyboard";
            xdotoolKey(keys);
            EXPECT_TRUE(runEventsUntil([&] { return !window->isVisible(); })) << keys << " closes the " << c.what;
        }
        EXPECT_TRUE(shell.model()->settings().onboardingSeen) << "the welcome closed by " << keys;
    }
    delegate->willTerminate();
}

// The confirm callback refuses throughout, so the second quit can succeed only because the save
// does, not because the user gave way.
TEST_F(AppDelegateTest, QuittingSavesFirstAndAFailedSaveKeepsTheProgramOpenWhenTheUserSaysSo)
{
    bool asked = false;
    auto delegate = launched({}, [&asked] {
        asked = true;
        return false; // Keep Open
    });
    AppModel& model = *delegate->model();
    std::vector<bool> decisions;
    QObject::connect(delegate.get(), &AppDelegate::terminationDecided, [&](bool quit) { decisions.push_back(quit); });

    // Set before the edit, so the changed font size cannot reach the store until the failure is
    // cleared.
    m_store->failure = SettingsSaveError{.detail = "disk full"};
    model.modifySettings([](Settings& s) { s.eventFontSize = 15; });
    delegate->requestTermination(true);
    // The decision arrives through a signal after asynchronous saving, so it is read only once the
    // work has settled.
    settle();
    EXPECT_TRUE(asked);
    ASSERT_EQ(decisions, std::vector<bool>{false});
    EXPECT_FALSE(model.isStopped());

    // The save works again: the next quit saves, stops and quits.
    m_store->failure.reset();
    delegate->requestTermination(true);
    settle();
    // The full list is compared, so a repeated or missing decision fails as well as a wrong one.
    ASSERT_EQ(decisions, (std::vector<bool>{false, true}));
    EXPECT_TRUE(model.isStopped());
    EXPECT_EQ(m_store->value().eventFontSize, 15);
}

// Passing false to requestTermination means nobody is asked. The callback would refuse if it were
// called, yet the program still decides to quit, and the pending edit is saved first.
TEST_F(AppDelegateTest, ASignalQuitsWithoutAskingAfterThePreparation)
{
    bool asked = false;
    auto delegate = launched({}, [&asked] {
        asked = true;
        return false;
    });
    std::vector<bool> decisions;
    QObject::connect(delegate.get(), &AppDelegate::terminationDecided, [&](bool quit) { decisions.push_back(quit); });
    delegate->model()->modifySettings([](Settings& s) { s.eventFontSize = 16; });
    delegate->requestTermination(false);
    settle();
    EXPECT_FALSE(asked);
    EXPECT_EQ(decisions, std::vector<bool>{true});
    EXPECT_EQ(m_store->value().eventFontSize, 16);
}

TEST_F(AppDelegateTest, OnlyTheCalendarSettingsLinkIsTaken)
{
    auto delegate = launched();
    // The unknown path goes first: once the settings window exists it is kept, so a null check
    // after the valid link would prove nothing.
    delegate->openURL(QUrl("pellmoor-calendar://settings/other"));
    EXPECT_EQ(delegate->settingsWindow(), nullptr);
    delegate->openURL(QUrl("pellmoor-calendar://settings/calendars"));
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_EQ(delegate->settingsWindow()->windowTitle(), "Pellmoor Calendar Settings");
    delegate->willTerminate();
}

TEST_F(AppDelegateTest, ClosingTheDetailsEndsTheSelectionAndItsFreeze)
{
    // The details then open and close within the call.
    qputenv("PELLMOOR_DISPLAY_OPTIONS", "reduce-motion");
    auto delegate = launched();
    AppModel& model = *delegate->model();
    // Selecting both opens the details and freezes the viewport, and the checks below expect
    // selection and freeze to end together, whichever side closes the details.
    model.activation().select({"a"});
    ASSERT_NE(delegate->details(), nullptr) << "selecting opens the details";
    EXPECT_TRUE(delegate->details()->panel().isVisible());
    EXPECT_TRUE(model.frozenViewport().has_value());
    delegate->details()->panel().cancelOperation(); // Escape
    EXPECT_TRUE(model.selected().isEmpty());
    EXPECT_FALSE(model.frozenViewport().has_value());

    // The model dismissing them does the same.
    model.activation().select({"a"});
    // Here the request comes from the model through its window hooks and must hide the panel; in
    // the first half the panel closes and the model has to follow.
    model.windowHooks().dismissDetails();
    EXPECT_TRUE(model.selected().isEmpty());
    EXPECT_FALSE(delegate->details()->panel().isVisible());
    delegate->willTerminate();
    qunsetenv("PELLMOOR_DISPLAY_OPTIONS");
}

TEST_F(AppDelegateTest, UpdatesStayWithThePackageManagerAndTheMenuOffersNone)
{
    auto delegate = launched();
    // m_updates was left empty, so this controller is the delegate's default, which reports itself
    // unavailable and therefore adds no menu entry.
    ASSERT_NE(delegate->updates(), nullptr) << "created at launch";
    EXPECT_FALSE(delegate->updates()->available());
    EXPECT_EQ(delegate->updates()->status(), UpdateController::localPreviewStatus);
    EXPECT_FALSE(menuTitles(*delegate).contains(QStringLiteral("Check for Updates…")));
    delegate->willTerminate();
}

TEST_F(AppDelegateTest, AnUpdateRelaunchesOnlyAfterTheModelSavedAndAFailedSaveOffersTheRetry)
{
    auto framework = std::make_unique<MemoryUpdateFramework>();
    // The framework moves into the controller below; the object itself stays where it is, so this
    // reference keeps working while the controller lives.
    MemoryUpdateFramework& updater = *framework;
    int alerts = 0;
    // Has to be set before launched(), which moves it into the delegate's options.
    m_updates = std::make_unique<UpdateController>(UpdateController::Options{
        .framework = std::move(framework),
        .bundleInfo = [] { return publicBuild(); },
        .showPausedAlert = [&alerts] { ++alerts; },
    });
    auto delegate = launched();
    settle();
    EXPECT_TRUE(menuTitles(*delegate).contains(QStringLiteral("Check for Updates…")));

    AppModel& model = *delegate->model();
    m_store->failure = SettingsSaveError{.detail = "disk full"};
    model.modifySettings([](Settings& s) { s.eventFontSize = 15; });
    // Plays the framework's part in asking to install. The unsaved edit and the failing store must
    // hold it back, so installations stays 0 and the paused alert shows once.
    updater.installUpdate();
    settle();
    EXPECT_EQ(updater.installations, 0) << "the edit is not saved";
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(menuTitles(*delegate).contains(QStringLiteral("Retry Update Installation…")));

    m_store->failure.reset();
    // The retry is the menu's update item.
    for (QAction* action : delegate->statusItem()->menu()->actions()) {
        // The item is found by its text, which menuTitles has just brought up to date by emitting
        // aboutToShow. Triggering it takes the same path as a user's click.
        if (action->text() == QStringLiteral("Retry Update Installation…"))
            action->trigger();
    }
    settle();
    EXPECT_EQ(updater.installations, 1);
    EXPECT_EQ(m_store->value().eventFontSize, 15) << "saved before the relaunch";
    EXPECT_FALSE(model.isStopped()) << "the framework relaunches; the model is not stopped here";
    delegate->willTerminate();
}
