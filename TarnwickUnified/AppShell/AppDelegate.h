#pragma once

#include "AppShell/AppSession.h"
#include "AssistantRuntimes/AgentProcessGroups.h"
#include "Platform/DesktopNotifier.h"
#include "AppModel/PreferenceDomain.h"
#include "SettingsViews/SettingsPage.h"
#include "SettingsViews/SettingsServices.h"
#include "Updates/UpdateController.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

namespace tarnwick {

class BriefNotificationDelegate;
class MeetingDetailController;
class PrepMorphSource;
class PrepWindowController;
class SettingsNotices;
class SettingsView;
class StatusItemController;
class WidgetWindowController;

// The window mode's owner on the main thread: it makes the session and its
// model, wires the model to the tray item and the windows, starts it,
// decides between the welcome and "What's New", takes the calendar-settings
// link, and runs the one termination path: prepare (every edit saved), then
// stop, then quit.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    struct Options {
        QStringList arguments;
        AppSession::ModelFactory makeModel;      // none: the desktop calendar store
        std::unique_ptr<DesktopNotifier> notifier; // none: the desktop's notification service
        // Where the last-seen build is kept; none: the standard preferences.
        std::optional<PreferenceDomain> preferences;
        // Asks the user whether to quit without saving; none: a message box.
        std::function<bool()> confirmQuitWithoutSaving;
        // Started at launch; none: one over the system's update framework.
        std::unique_ptr<UpdateController> updates;
    };

    static inline const QString lastSeenBuildKey = QStringLiteral("PellmoorLastSeenReleaseBuild");

    explicit AppDelegate(Options options, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence: session, model wiring, tray item, start, then the
    // welcome or "What's New".
    void launch();
    // Only the calendar-settings link is taken; before the model exists it
    // waits for the launch.
    void openURL(const QUrl& url);
    // Quit from the menu, a signal or the session's end. Answers at once when
    // nothing is owed; otherwise prepares first and quits when everything was
    // saved or the user chose to quit without saving. `interactive` false
    // (a signal) never asks and quits after the preparation.
    void requestTermination(bool interactive);
    // The application is about to exit: the model stops and its last
    // settings change is written.
    void willTerminate();

    AppModel* model() { return m_model; }
    StatusItemController* statusItem() { return m_statusItem.get(); }
    WidgetWindowController* widget() { return m_widget.get(); }
    UpdateController* updates() { return m_updates.get(); }
    // Handed to every agent runner, so that quitting stops what they started.
    AgentProcessGroups& agentGroups() { return m_agentGroups; }
    PrepWindowController* prep() { return m_prep.get(); }
    SettingsNotices* settingsNotices() { return m_notices.get(); }
    bool terminationPending() const { return m_terminationPending; }

    void showWelcome();
    void showSettings(SettingsPage page);
    bool showWhatsNewWindow();
    QWidget* welcomeWindow() { return m_setupWindow.get(); }
    QWidget* settingsWindow() { return m_settingsWindow.get(); }
    // The settings window's content; null until the window was first made.
    SettingsView* settingsView() { return m_settingsView; }
    QWidget* whatsNewWindow() { return m_whatsNewWindow.get(); }
    // Made at the first request for details.
    MeetingDetailController* details() { return m_details.get(); }

Q_SIGNALS:
    // The termination path decided: true quits (after `willTerminate`).
    void terminationDecided(bool quit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installModel(AppModel& model);
    void startUpdates();
    void createStatusItem();
    void decideWhatsNew();
    void presentDetails(bool expanded);
    // The model asked for the prep panel: grown out of the meeting details
    // when they show the meeting to prepare, else opened fresh.
    void presentPrep();
    // The tray's "Morning brief".
    void openMorningBrief();
    // The meeting details the prep panel can grow out of; none until they
    // are built.
    PrepMorphSource* prepMorphSource();
    void markOnboardingSeen();
    // What the settings and welcome windows use beyond the model.
    SettingsServices settingsServices();
    // Above the widget's strip in the work area of its display.
    void placeWelcome();
    QCoro::Task<> terminate(bool interactive);

    Options m_options;
    // Before the session: it outlives the runners the session's features hold.
    AgentProcessGroups m_agentGroups;
    std::unique_ptr<AppSession> m_session;
    AppModel* m_model = nullptr;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<SettingsNotices> m_notices;
    std::unique_ptr<WidgetWindowController> m_widget;
    std::unique_ptr<PrepWindowController> m_prep;
    std::unique_ptr<StatusItemController> m_statusItem;
    std::unique_ptr<UpdateController> m_updates;
    std::unique_ptr<QMainWindow> m_setupWindow;
    std::unique_ptr<QMainWindow> m_settingsWindow;
    SettingsView* m_settingsView = nullptr; // owned by the settings window
    std::unique_ptr<QMainWindow> m_whatsNewWindow;
    std::unique_ptr<MeetingDetailController> m_details;
    // Carries out the answers to meeting reminders; made with the first
    // model outside demo mode, kept for the process.
    std::unique_ptr<BriefNotificationDelegate> m_reminderResponses;
    // The meetings whose details closed while the pointer may still be on
    // them: no bubble until it leaves.
    QSet<QString> m_closedDetailIDs;
    bool m_pendingCalendarSettingsReturn = false;
    bool m_terminationPending = false;
    bool m_terminated = false;
};

} // namespace tarnwick
