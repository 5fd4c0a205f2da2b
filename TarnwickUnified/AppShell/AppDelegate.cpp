/*
 * Runs the windowed application from launch to exit around one AppModel, which the session
 * provides and this class keeps as a plain pointer. Launch wires the model to the windows, the
 * updater and the tray before starting it, and later steps read what earlier ones made. After
 * that, control comes back through callbacks from the model, the tray menu and the settings pages,
 * which reach the delegate through a QPointer they test first. The welcome, settings and What's
 * New windows are made on first request, hidden on close and shown again. Quitting waits in a
 * coroutine for edits to be saved, stops the parts in a fixed order and reports the decision by
 * signal.
 */
#include "AppShell/AppDelegate.h"
#include "AppModel/SettingsPersistence.h"
#include "AppModel/MorningShortcutModel.h"

#include "AppModel/BriefEntries.h"
#include "AppModel/MeetingJoining.h"
#include "AppModel/EventActivation.h"
#include "AppModel/TimelineNavigation.h"

#include "AppShell/BundleInfo.h"
#include "Platform/NativeDesktopNotifier.h"
#include "Platform/NativeStatusTray.h"
#include "AppModel/SettingsNotices.h"
#include "AppModel/StatusTexts.h"
#include "AppShell/WelcomeWindowPlacement.h"
#include "AppShell/WhatsNewView.h"
#include "SettingsViews/AssistantActivityPages.h"
#include "SettingsViews/BriefSettingsView.h"
#include "SettingsViews/FirstRunView.h"
#include "SettingsViews/SettingsView.h"
#include "SettingsViews/WelcomeAssistantView.h"
#include "TimelineGeometry/SettingsWindowPlacement.h"
#include "Windows/PellmoorIcon.h"
#include "Briefs/BriefNotificationDelegate.h"
#include "Platform/ApplicationLinks.h"
#include "Updates/UpdateController.h"
#include "Windows/MeetingDetailController.h"
#include "Windows/WidgetInteraction.h"
#include "Windows/NativeStatusMenu.h"
#include "Windows/PrepMorphSource.h"
#include "Briefs/AgentLifecycle.h"
#include "Briefs/BriefFeature.h"
#include "Windows/PrepPanelAlerts.h"
#include "Windows/PrepWindowController.h"
#include "Windows/StatusItemController.h"
#include "Windows/WidgetHoverPreview.h"
#include "Windows/WidgetWindowController.h"
#include "AppModel/MorningFeatures.h"
#include "AppModel/ModelLifecycle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick {

namespace {

// An ordinary titled window of the shell, hidden (not destroyed) on close. A
// main window, so that screen readers announce it as a frame.
std::unique_ptr<QMainWindow> makeWindow(const QString& title, QSize size, std::unique_ptr<QWidget> content)
{
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(title);
    // The caller holds the window in a unique_ptr, so Qt must not delete it on close; that would
    // leave the pointer dangling and a later show would use freed memory.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setCentralWidget(content.release()); // owned by the window
    window->resize(size);
    // Centres the window by subtracting half its size from the middle of the work area. With a
    // work area of 1920x1040 at the origin and a 560x620 window, the centres are (959, 519) and
    // (279, 309), so it moves to (680, 210). Without a screen the position is left to the system.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    // Without a window manager there is no close button: the keys close it.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, window.get()); // owned by the window
        // Goes through close() rather than hide(), so the keys send the same close event as a
        // title bar button and the welcome window's event filter sees both.
        QObject::connect(shortcut, &QShortcut::activated, window.get(), &QWidget::close);
    }
    return window;
}

// Serves the first opening and every later one. The window is shown first because a hidden window
// can't be activated.
void bringForward(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

// Options holds unique_ptr members, so it can only be moved in. Nothing is built here: the model
// pointer stays null until launch(), and methods that may run earlier test for it.
AppDelegate::AppDelegate(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) {}

// A QPointer to this object is cleared only in QObject's destructor, so the callbacks still see a
// live delegate while this body runs. Their extra tests of m_prep, m_details and m_widget cover
// that time, since reset() nulls the pointer before it deletes the object. The updater and the
// session go afterwards, with the remaining members, so the settings window never outlives the
// updater it was handed.
AppDelegate::~AppDelegate()
{
    // Windows and the tray item go before the model they read; the prep
    // panel and the details before the widget they stand beside.
    m_prep.reset();
    m_details.reset();
    m_widget.reset();
    m_statusItem.reset();
    m_notices.reset();
    m_setupWindow.reset();
    m_settingsWindow.reset();
    m_whatsNewWindow.reset();
}

// ---- Launch ------------------------------------------------------------------------------

void AppDelegate::launch()
{
    // The order of these calls is fixed. installModel sets m_model, which startUpdates reads;
    // createStatusItem asks m_updates whether updates are available; and the model starts once its
    // hooks and the tray are in place, so a request it makes while starting finds them.
    m_session = std::make_unique<AppSession>(m_options.arguments, m_options.makeModel, &m_agentGroups);
    installModel(m_session->model());
    startUpdates();
    createStatusItem();
    m_model->lifecycle().start();
    m_widget->show();
    // Decided before connecting: the first roles given below would make the
    // setup look done, and the user is still to see and change them.
    const bool welcomeDue = m_model->needsCalendarSetup();
    // The desktop calendar store asks no permission, so there is nothing for
    // the user to allow first: it is connected with the first roles, and the
    // welcome opens on choosing calendars.
    if (welcomeDue && m_model->settings().calendarSource != QLatin1String("google"))
        m_model->calendarConnection().connect(true);

    // A settings link that came in before the model existed takes the place of the welcome, even
    // when the welcome is due. The flag is cleared first so that the link is handled once.
    if (m_pendingCalendarSettingsReturn) {
        m_pendingCalendarSettingsReturn = false;
        m_model->calendarConnection().handleCalendarSettingsLink(calendarSettingsDeepLink());
    } else if (welcomeDue || m_options.arguments.contains(QStringLiteral("--show-setup"))) {
        showWelcome();
    }
    // Comes last because the decision depends on whether the welcome window is visible by now.
    decideWhatsNew();
}

void AppDelegate::installModel(AppModel& model)
{
    m_model = &model;
    // Moves an injected notifier out of the options, leaving that field empty. It must exist
    // before the notices, which are built on a reference to it.
    m_notifier = m_options.notifier ? std::move(m_options.notifier) : std::make_unique<NativeDesktopNotifier>();
    m_notices = std::make_unique<SettingsNotices>(*m_notifier);
    m_notices->watch(model);

    m_widget = std::make_unique<WidgetWindowController>(model);
    // The prep controller takes a reference to the widget controller, so the widget is made first
    // and, in the destructor, released after it.
    m_prep = std::make_unique<PrepWindowController>(model, *m_widget);
    m_prep->refreshPresentation();

    // The hooks are stored in the model and run long after this method returns, so they capture a
    // QPointer instead of `this` and do nothing once the delegate is gone.
    const QPointer<AppDelegate> self(this);
    model.windowHooks().openCalendarSettings = [self] {
        if (self)
            self->showSettings(SettingsPage::calendars);
    };
    model.windowHooks().openPassiveDetails = [self] {
        if (self)
            self->presentDetails(false);
    };
    model.windowHooks().openDetails = [self] {
        if (self)
            self->presentDetails(true);
    };
    model.windowHooks().dismissDetails = [self] {
        if (self && self->m_details)
            self->m_details->dismiss(); // its close ends the selection
    };
    model.windowHooks().openPrepPanel = [self] {
        if (self)
            self->presentPrep();
    };
    model.briefEntries().openMeetingPrepSettings = [self] {
        if (self)
            self->showSettings(SettingsPage::meetingPrep);
    };
    // The agent preparation's questions open over the prep panel.
    model.agentLifecycle().setAlerts(std::make_shared<PrepPanelAlerts>([self]() -> QWidget* {
        // The panel is looked up when the function is called rather than captured here, so the
        // answer is null once the prep controller has been released.
        return self && self->m_prep ? &self->m_prep->panel() : nullptr;
    }));
    model.windowHooks().dismissPrep = [self] {
        if (self && self->m_prep)
            self->m_prep->close();
    };

    // Reminders are answered only outside demo mode, and only where the
    // model has a notification centre to answer from.
    if (!m_reminderResponses && !model.demo()) {
        m_reminderResponses = std::make_unique<BriefNotificationDelegate>();
        m_reminderResponses->setModel(model.briefHost());
        if (const auto& center = model.reminderCenter())
            m_reminderResponses->install(*center);
    }
}

namespace {

// Every edit saved before an update relaunches; false once the delegate is gone.
QCoro::Task<bool> prepareForRelaunch(QPointer<AppDelegate> delegate)
{
    // The QPointer is taken by value, so it lives in the coroutine's own frame across the wait.
    // After the wait nothing touches the delegate, which may have been destroyed in the meantime.
    if (!delegate || !delegate->model())
        co_return false;
    const bool saved = co_await delegate->model()->lifecycle().prepareForUpdate();
    co_return saved;
}

} // namespace

void AppDelegate::startUpdates()
{
    m_updates = m_options.updates ? std::move(m_options.updates)
                                  : std::make_unique<UpdateController>(UpdateController::Options{.bundleInfo = &BundleInfo::infoDictionary});
    // Demo, fixture and check runs never update.
    const bool enabled = !m_model->demo() && !m_model->rendering() && !m_model->checkRun();
    // start() is called even when updates are disabled, with false, so m_updates is set in every
    // kind of run and the tray menu and settings can use it without knowing the mode.
    m_updates->start(enabled, [self = QPointer<AppDelegate>(this)] { return prepareForRelaunch(self); });
}

void AppDelegate::createStatusItem()
{
    AppModel& model = *m_model;
    const QPointer<AppDelegate> self(this);
    // These functions read the model each time they are called and keep no copy, so the menu and
    // badge reflect the state at that moment. The setup values further down are read just once,
    // when the tray item is made.
    StatusItemController::Sources sources{
        .menuState = [self, &model] {
            // With the delegate gone there are no notices or updater to ask, so the state is built
            // from the model's data alone.
            if (!self)
                return StatusMenuState::read(StatusInputs::read(model), model.settings(), model.calendarState());
            const UpdateController& updates = *self->m_updates;
            return StatusMenuState::read(StatusInputs::read(model), model.settings(), model.calendarState(),
                self->m_notices ? self->m_notices->menuLines() : QStringList{},
                updates.canCheck(), updates.installationPaused());
        },
        .badgeCount = [&model] { return StatusTexts::acceptedMeetingsLeftToday(StatusInputs::read(model)); },
        .isRefreshing = [&model] { return model.calendarState().isRefreshing(); },
    };
    StatusItemController::Actions actions{
        .live = [&model] { model.navigation().returnToToday(); },
        .nextMeetingDetails = [&model](const QString& id) {
            // The menu hands back an id that may be older than the current event list. The id is
            // looked up again, and an event that has since stopped being eligible is not selected.
            // A stopped model is left alone.
            if (model.isStopped())
                return;
            const auto& eligible = model.eligibleEvents();
            if (std::any_of(eligible.begin(), eligible.end(), [&](const Event& event) { return event.id == id; }))
                model.activation().select({id});
        },
        .joinMeeting = [&model](const std::vector<Event>& targets) { model.joining().joinNextMeeting(targets); },
        .morningBrief = [self] {
            if (self)
                self->openMorningBrief();
        },
        .refreshCalendars = [&model] { model.calendarConnection().refreshNow(); },
        .settings = [self] {
            if (self)
                self->showSettings(SettingsPage::app);
        },
        .about = [self] {
            if (self)
                self->showSettings(SettingsPage::about);
        },
        .showWhatsNew = [self] {
            if (self)
                self->showWhatsNewWindow();
        },
        .checkForUpdates = [self] {
            if (self)
                self->m_updates->checkForUpdates();
        },
        .quit = [self] {
            if (self)
                self->requestTermination(true);
        },
    };
    // Needs startUpdates() to have run, since m_updates is dereferenced here. Empty release notes
    // turn the What's New entry off.
    const StatusMenuSetup setup{.whatsNew = !BundleInfo::releaseNotes().isEmpty(), .updatesAvailable = m_updates->available(),
        .version = BundleInfo::shortVersion()};
    m_statusItem = std::make_unique<StatusItemController>(
        std::move(sources), std::move(actions), setup, std::make_unique<NativeStatusTray>());
    // The status item is the receiver, so Qt drops the connection when it is destroyed. The
    // connection covers later changes; the first badge is drawn by the direct refresh below.
    connect(&model, &AppModel::changes, m_statusItem.get(), &StatusItemController::scheduleBadgeRefresh);
    // Without a tray host the widget's empty strip opens the same menu.
    if (m_widget)
        m_widget->setStatusMenu([self] { return self && self->m_statusItem ? self->m_statusItem->menu() : nullptr; });
    m_statusItem->show();
    m_statusItem->refreshStatusBadge();
}

void AppDelegate::decideWhatsNew()
{
    PreferenceDomain preferences = m_options.preferences.value_or(PreferenceDomain::standard());
    // Stays 0 when nothing is stored or when the stored value is not an integer, so a damaged
    // preference is treated like a missing one.
    qint64 lastSeen = 0;
    if (auto stored = preferences.value(lastSeenBuildKey.toStdString()); stored && stored->is_number_integer())
        lastSeen = stored->get<qint64>();
    const QString build = BundleInfo::buildText();
    const auto action = WhatsNewDecision::decide({.build = build, .lastSeen = lastSeen,
        .hadSavedSettings = m_model->settingsPersistence().hadSavedSettings(),
        .welcomeVisible = m_setupWindow && m_setupWindow->isVisible(),
        .needsCalendarSetup = m_model->needsCalendarSetup()});
    if (action == WhatsNewDecision::Action::nothing)
        return;
    // The window is opened only for showAndMarkSeen. Other actions that get this far skip it and
    // go straight to storing the build. If the window could not be shown, nothing is stored, which
    // is what makes the retry possible.
    if (action == WhatsNewDecision::Action::showAndMarkSeen && !showWhatsNewWindow())
        return; // retried at the next launch
    const auto parsed = BundleInfo::parseBuild(build);
    if (!preferences.set({{lastSeenBuildKey.toStdString(), json::Value(*parsed)}}))
        qWarning("Pellmoor Calendar: the last seen release could not be saved; What's New may show again.");
}

// ---- Windows --------------------------------------------------------------------------------

void AppDelegate::showWelcome()
{
    if (!m_model)
        return;
    // Built once and kept, so reopening the welcome shows the same view in whatever state the user
    // left it.
    if (!m_setupWindow) {
        const QPointer<AppDelegate> self(this);
        auto content = std::make_unique<FirstRunView>(SettingsPageModel::of(*m_model), CalendarPageModel::of(*m_model), settingsServices(), [self] {
            if (!self)
                return;
            // Marked before closing. The close event then reaches the event filter, which marks it
            // again, but by that time the setting is already true and the second call changes
            // nothing.
            self->markOnboardingSeen();
            if (self->m_setupWindow)
                self->m_setupWindow->close();
        });
        m_setupWindow = makeWindow(QStringLiteral("Welcome to Pellmoor Calendar"), QSize(560, 620), std::move(content));
        m_setupWindow->setObjectName(QStringLiteral("pellmoor-welcome"));
        m_setupWindow->setFixedSize(560, 620);
        m_setupWindow->installEventFilter(this);
    }
    // Placed at every opening, not just the first, because the widget may have moved or changed
    // display since.
    placeWelcome();
    bringForward(*m_setupWindow);
}

void AppDelegate::placeWelcome()
{
    // Kept off the widget's strip, whose current-time marker it would hide,
    // and off the desktop's panel.
    std::optional<QRect> strip;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A hidden widget leaves the strip absent, and the primary screen is used. A visible one also
    // decides the display.
    if (m_widget && m_widget->panel().isVisible()) {
        strip = m_widget->panel().frameGeometry();
        if (m_widget->panel().screen())
            screen = m_widget->panel().screen();
    }
    if (!screen)
        return;
    QMainWindow& window = *m_setupWindow;
    const QSize wanted(560, 620);
    // The placement works on whole frames, while setFixedSize takes the content size, so the
    // difference is added and then taken off again. With borders adding 4x32, a 564x652 frame is
    // requested; if it is granted in full, the content is 560x620 again, and a smaller frame
    // shrinks the content. move() takes the frame's corner, so that needs no correction.
    const QSize decorations = window.frameGeometry().size() - window.size();
    const QRect frame = WelcomeWindowPlacement::frame(wanted + decorations, screen->availableGeometry(), strip);
    window.setFixedSize(frame.size() - decorations);
    window.move(frame.topLeft());
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the welcome window in any way marks the onboarding seen.
    if (m_setupWindow && watched == m_setupWindow.get() && event->type() == QEvent::Close)
        markOnboardingSeen();
    // The event is passed on rather than consumed, so the window still closes after the onboarding
    // is marked.
    return QObject::eventFilter(watched, event);
}

void AppDelegate::markOnboardingSeen()
{
    // Tests the setting first so that repeated closes do not cause another settings change.
    if (m_model && !m_model->settings().onboardingSeen)
        m_model->modifySettings([](Settings& settings) { settings.onboardingSeen = true; });
}

void AppDelegate::showSettings(SettingsPage page)
{
    if (!m_model)
        return;
    // The widget's display, else the primary one.
    const QScreen* screen = m_widget && m_widget->panel().screen() ? m_widget->panel().screen() : QGuiApplication::primaryScreen();
    const QSize wanted(740, 650);
    if (!m_settingsWindow) {
        auto content = std::make_unique<SettingsView>(SettingsView::Model::of(*m_model), settingsServices(), page);
        // Taken before `content` is moved into makeWindow, after which it would be null. The
        // pointer stays valid because closing hides the window and keeps its central widget.
        m_settingsView = content.get();
        m_settingsWindow = makeWindow(QStringLiteral("Pellmoor Calendar Settings"), wanted, std::move(content));
        m_settingsWindow->setObjectName(QStringLiteral("pellmoor-settings"));
        m_settingsWindow->setMinimumSize(660, 540);
        if (screen)
            m_settingsWindow->setGeometry(SettingsWindowPlacement::newFrame(wanted, screen->availableGeometry()));
    } else if (screen) {
        // A window left off every display (one was unplugged) comes back.
        std::vector<QRect> visible;
        // Gathers the work area of every display, so a window the user put on a second screen is
        // judged against that screen and not just the widget's.
        for (const QScreen* each : QGuiApplication::screens())
            visible.push_back(each->availableGeometry());
        const QRect frame = m_settingsWindow->geometry();
        const QRect placed = SettingsWindowPlacement::existingFrame(frame, wanted, visible, screen->availableGeometry());
        // Set only when the placement differs, so a window that is already well placed keeps the
        // position and size the user gave it.
        if (placed != frame)
            m_settingsWindow->setGeometry(placed);
    }
    // Also reached when the window already existed, where the page given at construction was that
    // of an earlier request.
    m_settingsView->selectPage(page);
    bringForward(*m_settingsWindow);
}

// Hands the settings and welcome windows plain functions and values, so those views need not know
// this class. The updater is passed as a raw pointer, so this must be called after startUpdates().
SettingsServices AppDelegate::settingsServices()
{
    const QPointer<AppDelegate> self(this);
    return SettingsServices{
        .appIcon = [](int pixels) { return PellmoorIcon::artworkImage(pixels); },
        .updateWidgetPlacement = [self] {
            if (self && self->m_widget)
                self->m_widget->updatePlacement(false);
        },
        .onlineAccounts = OnlineAccountsSettings(),
        .version = BundleInfo::shortVersion(),
        .updates = m_updates.get(),
        // Only web pages and mail: a link in a document never starts a program.
        .openLink = [](const QUrl& url) {
            const QString scheme = url.scheme().toLower();
            // Plain http, file and custom schemes are refused with false. For the accepted schemes
            // the result is what openUrl reports.
            if (scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
                return false;
            return QDesktopServices::openUrl(url);
        },
        .featurePage = [self](SettingsPage page, SettingsServices::Navigate navigate) -> std::unique_ptr<QWidget> {
            // Tries the assistant activity pages first, then the brief pages. Null means that
            // neither serves the page.
            if (self && self->m_model && AssistantActivityPages::serves(page))
                return AssistantActivityPages::make(SettingsPageModel::of(*self->m_model), self->m_model->agentServices(), page,
                    std::move(navigate));
            // The cast gives null when the model's brief feature is of another type, and a missing
            // delegate or model gives null as well, so the single test below covers all three
            // cases.
            BriefFeature* feature = self && self->m_model ? dynamic_cast<BriefFeature*>(&self->m_model->briefFeature()) : nullptr;
            if (!feature || !BriefSettingsView::serves(page))
                return nullptr;
            return std::make_unique<BriefSettingsView>(BriefSettingsView::Model::of(*self->m_model), *feature, page, std::move(navigate));
        },
        .welcomeAssistant = [self]() -> std::unique_ptr<QWidget> {
            BriefFeature* feature = self && self->m_model ? dynamic_cast<BriefFeature*>(&self->m_model->briefFeature()) : nullptr;
            if (!feature)
                return nullptr;
            return std::make_unique<WelcomeAssistantView>(self->m_model->settingsPersistence(), *feature, BriefSettingsServices::desktop());
        },
        .trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); },
    };
}

bool AppDelegate::showWhatsNewWindow()
{
    const QStringList notes = BundleInfo::releaseNotes();
    const QString version = BundleInfo::shortVersion();
    // Missing notes or a missing version open nothing and return false, which decideWhatsNew()
    // takes as not shown.
    if (notes.isEmpty() || version.isEmpty())
        return false;
    if (!m_whatsNewWindow) {
        const QPointer<AppDelegate> self(this);
        auto view = std::make_unique<WhatsNewView>(version, notes, [self] {
            if (self && self->m_whatsNewWindow)
                self->m_whatsNewWindow->close();
        });
        m_whatsNewWindow = makeWindow(QStringLiteral("What’s New in Pellmoor Calendar"), QSize(480, 330), std::move(view));
        m_whatsNewWindow->setMinimumSize(360, 250);
    }
    bringForward(*m_whatsNewWindow);
    // Reports what is really on screen, because the caller records the release as seen on the
    // strength of it.
    return m_whatsNewWindow->isVisible();
}

void AppDelegate::presentDetails(bool activate)
{
    // Once termination has begun no details are opened, so a late hook cannot bring back what
    // willTerminate() is stopping.
    if (!m_model || !m_widget || m_terminated)
        return;
    if (!m_details) {
        m_details = std::make_unique<MeetingDetailController>(*m_model, *m_widget, MeetingDetailController::Options{});
        const QPointer<AppDelegate> owner(this);
        m_widget->interaction().detailsShown = [owner] {
            // True only while the details are expanded and not showing the preparation. It is
            // false before they are made and after they are released.
            return owner && owner->m_details && owner->m_details->expanded() && !owner->m_details->presentingPrep();
        };
        // No bubble over the meetings whose details just closed until the
        // pointer is off them.
        const QPointer<AppDelegate> self(this);
        m_details->dismissHoverPreview = [self](const QStringList& ids) {
            if (!self || !self->m_widget)
                return;
            self->m_closedDetailIDs = QSet<QString>(ids.begin(), ids.end());
            self->m_widget->hoverPreview().setDismissedIDs(self->m_closedDetailIDs);
        };
        // The details grow out of the bubble showing the same meetings.
        m_details->growOutOfWidgetBubble();
        // Lifts the dismissal once none of the closed meetings is hovered. After closing the
        // details of A, hovering A and B keeps it, while hovering B alone or nothing at all clears
        // it, since none_of is true for an empty list. With nothing dismissed the handler returns
        // at once. The connection ends with the details.
        connect(&m_model->interactionState(), &TimelineInteractionState::changes, m_details.get(), [self] {
            if (!self || !self->m_widget || !self->m_model || self->m_closedDetailIDs.isEmpty())
                return;
            const QStringList& hovered = self->m_model->interactionState().hoverIDs();
            if (std::none_of(hovered.begin(), hovered.end(),
                    [&](const QString& id) { return self->m_closedDetailIDs.contains(id); })) {
                self->m_closedDetailIDs.clear();
                self->m_widget->hoverPreview().setDismissedIDs({});
            }
        });
    }
    m_details->present(activate);
}

PrepMorphSource* AppDelegate::prepMorphSource() { return m_details.get(); }

void AppDelegate::presentPrep()
{
    if (!m_prep || !m_model)
        return;
    PrepMorphSource* details = prepMorphSource();
    const std::optional<Event>& event = m_model->preparationState().prepEvent();
    // Growing out of the details needs all of this: details that exist, a meeting to prepare, that
    // meeting being among the selected ones, and a frame to start from. If one is missing, the
    // panel opens on its own.
    if (details && event && m_model->selected().contains(event->id) && details->morphFrame())
        m_prep->morph(*details);
    else
        m_prep->presentPanel();
}

void AppDelegate::openMorningBrief()
{
    if (!m_model || !m_prep)
        return;
    // Already open: brought forward, not toggled closed as the shortcut does.
    if (m_model->morning().panelOpen())
        m_prep->presentPanel();
    else
        m_model->morningShortcut().openBrief();
}

void AppDelegate::openURL(const QUrl& url)
{
    if (!isCalendarSettingsDeepLink(url))
        return;
    if (!m_model) {
        // A flag is enough, since the handler is given the fixed deep link either way. Several
        // links arriving before launch count as one.
        m_pendingCalendarSettingsReturn = true;
        return;
    }
    m_model->calendarConnection().handleCalendarSettingsLink(calendarSettingsDeepLink());
}

// ---- Termination ---------------------------------------------------------------------------------

void AppDelegate::requestTermination(bool interactive)
{
    // With no model or a stopped one there is nothing left to save, so the signal is sent before
    // this call returns. A caller has to connect to it beforehand.
    if (!m_model || m_model->isStopped()) {
        willTerminate();
        Q_EMIT terminationDecided(true);
        return;
    }
    if (m_terminationPending)
        return; // the running preparation answers
    // Set before the call because a QCoro task starts running at once and could finish before
    // terminate() returns. Setting the flag afterwards would then leave it true for good, and
    // every later quit request would be dropped.
    m_terminationPending = true;
    terminate(interactive);
}

QCoro::Task<> AppDelegate::terminate(bool interactive)
{
    // The delegate may be destroyed during the wait or while the message box runs its own event
    // loop, so this pointer is tested after each of them before a member is used.
    const QPointer<AppDelegate> self(this);
    const bool saved = co_await m_model->lifecycle().prepareForUpdate();
    if (!self)
        co_return;
    // Saved edits quit, and so does a failed save without interaction. A failed save with
    // interaction starts as false and is left to the question below.
    bool quit = saved || !interactive;
    if (!saved && interactive) {
        if (m_options.confirmQuitWithoutSaving) {
            quit = m_options.confirmQuitWithoutSaving();
        } else {
            QMessageBox alert(QMessageBox::Warning, QStringLiteral("Changes could not be saved"),
                QStringLiteral("Changes could not be saved"));
            alert.setInformativeText(QStringLiteral(
                "Keep the app open to review the save error and retry, or quit without saving those changes."));
            QPushButton* keep = alert.addButton(QStringLiteral("Keep Open"), QMessageBox::AcceptRole);
            QPushButton* leave = alert.addButton(QStringLiteral("Quit Without Saving"), QMessageBox::DestructiveRole);
            alert.setDefaultButton(keep);
            alert.exec();
            // Any other outcome, including a box closed without a button, keeps the app open, so
            // unsaved edits are given up only by an explicit choice.
            quit = alert.clickedButton() == static_cast<QAbstractButton*>(leave);
        }
        if (!self)
            co_return;
    }
    if (!saved && !interactive)
        qWarning("Pellmoor Calendar: quitting although a recent edit could not be saved.");
    // Cleared before the signal, so that after a decision to stay open a new quit request is
    // accepted, even from a slot connected to it.
    m_terminationPending = false;
    if (quit)
        willTerminate();
    Q_EMIT terminationDecided(quit);
}

void AppDelegate::willTerminate()
{
    // May be called more than once, for example by the termination path and again as the
    // application exits; later calls do nothing.
    if (m_terminated)
        return;
    // Set before anything is stopped, so a hook that fires during the steps below cannot open the
    // details or run this sequence again.
    m_terminated = true;
    // No agent group outlives the program.
    m_agentGroups.stopAll();
    // The prep panel, then the details go before the model: their close
    // ends its selection.
    if (m_prep)
        m_prep->stop();
    if (m_details)
        m_details->stop();
    // A failed write is only logged. The decision to quit has been made by now, so the remaining
    // parts are still stopped.
    if (m_model && !m_model->lifecycle().stop())
        qWarning("Pellmoor Calendar: the settings could not be saved before quitting.");
    if (m_widget)
        m_widget->stop();
    // Hidden but not destroyed: the objects stay alive until the destructor, so code still running
    // can reach them.
    if (m_statusItem)
        m_statusItem->hide();
}

} // namespace tarnwick
