#pragma once

#include "Briefs/AgentFeatureState.h"
#include "Briefs/PrepCacheError.h"
#include "Platform/BrowserWorkspace.h"
#include "AppModel/CalendarConnection.h"
#include "AppModel/CalendarPermissionDiagnostics.h"
#include "AppModel/CalendarRefresh.h"
#include "AppModel/CalendarFeatureState.h"
#include "Platform/PowerSource.h"
#include "Platform/SystemObservers.h"
#include "AppModel/LaunchOptions.h"
#include "Platform/SMAppService.h"
#include "AppModel/PreparationFeatureState.h"
#include "MeetingBriefs/BriefDocument.h"
#include "MeetingBriefs/PrepRailStatus.h"
#include "PreparationContract/CompiledPrepPlan.h"
#include "PreparationContract/OneToOnePrepPresentation.h"
#include "AppModel/PresentationClock.h"
#include "AppModel/PresentationState.h"
#include "AppModel/SettingsStore.h"
#include "AppModel/TaskScheduler.h"
#include "AppModel/TimeTexts.h"
#include "AppModel/TimelineInteractionState.h"
#include "AssistantRuntimes/AgentServices.h"
#include "Briefs/BriefDiagnosticRecord.h"
#include "TimelineGeometry/DayFreeTail.h"
#include "TimelineGeometry/DayOverview.h"
#include "TimelineGeometry/DayOverviewGeometry.h"
#include "TimelinePresentation/GreetingName.h"
#include "TimelinePresentation/MorningBoundary.h"
#include "MorningBrief/MorningContentSnapshot.h"
#include "TimelinePresentation/TimelineMetrics.h"
#include "CalendarSources/CalendarProvider.h"
#include "DomainModel/Clock.h"
#include "DomainModel/ManualPersistenceBarrier.h"
#include "DomainModel/MeetingContextDomain.h"
#include "DomainModel/Settings.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "MeetingBriefs/PreferenceStore.h"
#include "MeetingJoin/CameraActivitySource.h"
#include "MeetingJoin/MeetingLauncher.h"
#include "Support/WebLink.h"
#include "Support/AppStorageNamespace.h"
#include "TimelinePresentation/TimelinePlot.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

class AdaptiveLifecycle;
class AgentLifecycle;
class ModelAgentPrepHost;
class AgentPrepStorage;
class AgentContextCheck;
class ModelAgentContextCheckHost;
class AgentPreparing;
class AdaptiveWorkspaceReader;
class AdaptivePreparation;
class AdaptiveEdits;
class AdaptiveSync;
class PrepSyncContainer;
class PrepSyncAccountSetup;
class ModelAdaptivePrepHost;
class PrepHistoryStore;
class OnDevicePrepIntelligence;
class BriefEntries;
class BriefFeatureControl;
class BriefFeatureHost;
class BriefReminderCenter;
class CameraPoll;
class DayFormatters;
class EventActivation;
class GoogleCalendarProvider;
class KeychainReading;
class MeetingContextController;
class MeetingIntelligence;
class MeetingJoining;
class ModelBriefHost;
class ModelLifecycle;
class ModelMorningBoundaryHost;
class ModelMorningGenerationHost;
class ModelMorningHost;
class ModelPreparationHost;
class MorningBriefControl;
class MorningBriefFeature;
class NativeContextKeys;
class ModelTimelineContextHost;
class PreparationLifecycle;
class TimelineContextCaching;
class TimelineContextSummaries;
class TimelineNavigation;
class TitleColorLookup;

// The central object of the window mode, on the main thread: the user
// settings and their persistence, the calendar sources and the loaded day,
// the presented time, the timeline's interaction state and the feature
// objects. Every view reads it.
//
// Each observable property has its own signal, sent only when the value
// really changes, and every write of one also sends `changes`, which window
// controllers coalesce. Signals are sent after the new value is stored.
// Nothing here needs a GUI application: timers go through `TaskScheduler`.
// Every entry that changes the model checks that it runs on the thread that
// made it.
class AppModel final : public QObject {
    Q_OBJECT

public:
    // How the calendars of one source are classified as work or personal.
    using ContextClassifier = std::function<MeetingContextClassification(
        const CalendarInfo& calendar, const QString& provider, const QString& account, const Settings& settings)>;

    // Factories of the feature objects the model makes on first use and owns
    // from then on; each is handed what it needs, never the model. None: the
    // model's own in-memory or native object.
    struct FeatureFactories {
        std::function<std::unique_ptr<BriefFeatureControl>(std::optional<QString> diagnosticsFolder)> briefFeature;
        std::function<std::unique_ptr<MorningBriefControl>()> morningFeature;
        // `location` is the store file, none for a store in memory; edits go
        // through `persistence`, the model's barrier.
        std::function<std::unique_ptr<MeetingContextController>(std::optional<QString> location,
            ManualPersistenceBarrier& persistence)>
            meetingContext;
        std::function<std::unique_ptr<MeetingIntelligence>()> intelligence;
        std::function<std::unique_ptr<TimelineContextCaching>()> timelineContextCache;
        std::function<std::shared_ptr<AgentPreparing>()> agentPreparation;
        std::function<std::unique_ptr<GoogleCalendarProvider>()> google;
        // The adaptive history; none: its file with the keyring's keys, or in
        // a check run a history in memory with keys in memory.
        std::function<std::unique_ptr<PrepHistoryStore>()> adaptiveStore;
        std::function<std::unique_ptr<OnDevicePrepIntelligence>()> adaptiveIntelligence;
        // The sync account of a build with a sync engine, and how the user
        // joins it; none: this build has none, and setting up sync says so.
        struct SyncAccount {
            std::shared_ptr<PrepSyncContainer> container;
            std::shared_ptr<PrepSyncAccountSetup> setup; // none: only the partition is asked
        };
        std::function<SyncAccount()> adaptiveSyncAccount;
        // Empty: the sealed agent briefs' default folder.
        QString briefFolder;
    };

    // Everything but the calendar-store source is optional.
    struct Collaborators {
        QStringList arguments;                  // the process arguments, for the launch options
        std::unique_ptr<SettingsStore> store;   // none: the standard preferences
        std::unique_ptr<Clock> clock;           // none: the system clock
        std::optional<QString> fullName;        // the account's full name, for the greeting
        std::unique_ptr<TaskScheduler> scheduler; // none: the Qt event loop
        FeatureFactories features;
        ContextClassifier classifyCalendar;     // none: saved choices, then detection
        // Whether this is the packaged start-up check, as the shell's launch
        // dispatch decided it; none: it is not.
        std::optional<bool> checkRun;
        // Uniform over [0, 1], for the refresh timer's jitter; none: a
        // generator seeded by the system.
        std::function<double()> random;
        // What the model listens to once started; absent ones are not observed.
        SystemObservers observers;
        // none: no camera is known, so nothing is surfaced or refused for it.
        std::unique_ptr<CameraActivitySource> cameraSource;
        // Whether the battery is low; none: it never is.
        std::unique_ptr<PowerSource> power;
        // Opens conference links; none: opens nothing. The shell hands in the
        // desktop's browser.
        std::unique_ptr<MeetingLauncher> launcher;
        // Puts text on the clipboard; none: the GUI clipboard when there is one.
        std::function<void(const QString&)> copyToClipboard;
        // The program's entry to start with the session; none: the main
        // application's in the desktop's autostart folder.
        std::optional<SMAppService> loginItem;
        // The largest device-pixel ratio of the screens; none: asked of the GUI.
        std::function<double()> screenScale;
        // Ends every assistant call in flight as interrupted.
        std::function<void()> interruptAssistantCalls;
        // Opens calendar web pages; none: opens nothing. The shell hands in
        // the desktop's browser.
        std::unique_ptr<BrowserWorkspace> workspace;
        // The desktop keyring that holds the saved context's account keys;
        // none: no keyring answers, so no key is read or made and saved
        // context stays locked. The shell hands in the Secret Service.
        std::shared_ptr<KeychainReading> contextKeyring;
        // The program's build number and version, for its diagnostics; none
        // known: "unknown". The shell hands in its own.
        DiagnosticBuild diagnosticBuild;
        // The private preference domain's byte values (the brief
        // configuration's copy); none: the standard domain.
        std::unique_ptr<PreferenceStore> preferences;
        // Shows a file selected in the desktop's file manager; none: shows
        // nothing. The shell hands in the desktop's.
        std::function<void(const QString& path)> revealFile;
        // The call guard, usage accounting, process groups and reviewed
        // profiles every agent run shares; none of them: agent calls are
        // refused, nothing is counted and no agent starts.
        AgentServices agents;
        // The process's one notification centre for meeting reminders;
        // none: the model keeps none and plans no reminders.
        std::shared_ptr<BriefReminderCenter> reminders;
    };

    AppModel(std::unique_ptr<CalendarProvider> provider, Collaborators collaborators = {}, QObject* parent = nullptr);
    ~AppModel() override;

    // ---- Process ---------------------------------------------------------

    static std::optional<QString> argumentValue(const QStringList& arguments, const QString& flag);
    // The read state shown when the selected source's permission is not full
    // access.
    static QString calendarAccessMessage(const QString& permission);
    // Whether assistants may run as locally installed command-line agents.
    static bool localAgentsAllowed(bool assistantEnabled, const BuildIdentity& build, const QStringList& processArguments);

    bool checkRun() const { return m_checkRun; }
    const QStringList& arguments() const { return m_arguments; }
    const DiagnosticBuild& diagnosticBuild() const { return m_diagnosticBuild; }
    const AgentServices& agentServices() const { return m_agents; }
    // Opens web pages in the desktop's browser; the one every view's links go through.
    BrowserWorkspace& browserWorkspace() { return *m_workspace; }
    // The reviewed agent profiles, read while none are held, unchecked.
    const std::vector<ContextProfile>& agentProfiles();
    bool rendering() const { return false; }
    bool demo() const { return false; }
    bool demoLocked() const { return false; }
    // Fresh per model; part of the bindings of events whose calendar is not verified.
    const QString& unverifiedCalendarSession() const { return m_unverifiedCalendarSession; }

    // ---- Settings and their persistence ------------------------------------

    const Settings& settings() const { return m_settings; }
    // Stores the value, announces it and runs the change handling.
    void setSettings(Settings value);
    void modifySettings(const std::function<void(Settings&)>& change);
    bool hadSavedSettings() const { return m_hadSavedSettings; }
    SettingsStore& store() { return *m_store; }

    // Set when the saved settings could not be read and the defaults are in
    // force. Says the saved data are unchanged until a save replaces them,
    // then where their copy was kept.
    const std::optional<QString>& settingsRecoveryMessage() const { return m_settingsRecoveryMessage; }
    const std::optional<QString>& settingsRecoveryDetail() const { return m_settingsRecoveryDetail; }
    // The last failed save, until a save succeeds.
    const std::optional<SettingsSaveError>& settingsSaveFailure() const { return m_settingsSaveFailure; }

    // Asks for a save of the working copy, now or 0.25 s after the last
    // debounced request.
    void scheduleSettingsSave(bool debounced);
    // Saves now when a save is owed. A failed save stays owed, so quitting
    // and update preparation see the failure again.
    Result<void, SettingsSaveError> flushSettingsSave();
    bool settingsSavePending() const { return m_settingsSavePending; }

    // ---- Feature-state slices ---------------------------------------------------

    CalendarFeatureState& calendarState() { return *m_calendarState; }
    const CalendarFeatureState& calendarState() const { return *m_calendarState; }
    PreparationFeatureState& preparationState() { return *m_preparationState; }
    const PreparationFeatureState& preparationState() const { return *m_preparationState; }
    AgentFeatureState& assistantState() { return *m_assistantState; }
    const AgentFeatureState& assistantState() const { return *m_assistantState; }
    // Hover and day zoom: the views bind to it directly. A change of the day
    // zoom raises the render revision.
    TimelineInteractionState& interactionState() { return *m_interactionState; }

    // Also drops the presentation caches, and the local preparation when no
    // events remain.
    void setEvents(std::vector<Event> value);
    void setCalendars(std::vector<CalendarInfo> value);

    // ---- Time ---------------------------------------------------------------

    const Clock& clock() const { return *m_clock; }
    PresentationClock& presentationClock() { return *m_presentationClock; }
    Instant currentDate() const { return m_presentationClock->currentDate(); }
    // Jumps the presented time; the same instant changes nothing.
    void setPresentationDate(Instant date);

    // The zone of the timeline, its texts and its day boundaries: the
    // system's, read at construction and again when it changes.
    const QTimeZone& timeZone() const { return m_timeTexts->zone(); }
    // Called when the system announces a new zone; `zone` for a caller that
    // has it already, else the system's is read.
    void systemTimeZoneChanged(std::optional<QTimeZone> zone = std::nullopt);
    QString timeText(Instant instant, bool dated) const;
    // The instant the timeline treats as now; held still while an interaction
    // freezes the timeline.
    Instant interactionDate() const;

    // ---- Observable properties ------------------------------------------------

    const std::optional<double>& availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(std::optional<double> value);
    const std::optional<double>& availableHeight() const { return m_availableHeight; }
    void setAvailableHeight(std::optional<double> value);
    const std::optional<double>& resizeBlockHeight() const { return m_resizeBlockHeight; }
    void setResizeBlockHeight(std::optional<double> value);
    bool moving() const { return m_moving; }
    void setMoving(bool value);
    bool visible() const { return m_visible; }
    // Also writes the visibility into the settings, which saves it.
    void setVisible(bool value);
    const QSet<QString>& hidden() const { return m_hidden; }
    void setHidden(QSet<QString> value);
    const std::optional<QString>& focusID() const { return m_focusID; }
    void setFocusID(std::optional<QString> value);

    const QStringList& selected() const { return m_selected; }
    void setSelected(QStringList value);
    const std::optional<QString>& expandedAttendeeID() const { return m_expandedAttendeeID; }
    void setExpandedAttendeeID(std::optional<QString> value);
    // The timeline list an interaction froze, shared with the model's
    // caches; null: none frozen.
    const std::shared_ptr<const std::vector<Event>>& interactionEvents() const { return m_interactionEvents; }
    void setInteractionEvents(std::shared_ptr<const std::vector<Event>> value);
    const std::optional<Viewport>& frozenViewport() const { return m_frozenViewport; }
    void setFrozenViewport(std::optional<Viewport> value);
    const std::map<QString, QString>& stackForegroundIDs() const { return m_stackForegroundIDs; }
    void setStackForegroundIDs(std::map<QString, QString> value);

    const std::optional<Instant>& previewDay() const { return m_previewDay; }
    void setPreviewDay(std::optional<Instant> value);
    qint64 nowReturnCue() const { return m_nowReturnCue; }
    void setNowReturnCue(qint64 value);
    const std::optional<Viewport>& browsedViewport() const { return m_browsedViewport; }
    void setBrowsedViewport(std::optional<Viewport> value);

    const QString& actionMessage() const { return m_actionMessage; }
    // Also shows the message as feedback for 8 s.
    void setActionMessage(QString value);
    const QString& feedbackMessage() const { return m_feedbackMessage; }
    void setFeedbackMessage(QString value);
    const QString& loginMessage() const { return m_loginMessage; }

    CameraActivity cameraActivity() const { return m_cameraActivity; }
    void setCameraActivity(CameraActivity value);
    bool cameraNotice() const { return m_cameraNotice; }
    void setCameraNotice(bool value);

    bool isPreparingForUpdate() const { return m_isPreparingForUpdate; }
    // The computer runs on a low battery, as the power source last said.
    bool lowBattery() const;
    void setIsPreparingForUpdate(bool value);
    const std::vector<LoadTiming>& calendarLoadTimings() const { return m_calendarLoadTimings; }
    void setCalendarLoadTimings(std::vector<LoadTiming> value);
    bool initialCalendarLoad() const { return m_initialCalendarLoad; }
    void setInitialCalendarLoad(bool value);
    bool morningBriefOpen() const { return m_morningBriefOpen; }
    void setMorningBriefOpen(bool value);
    bool morningShortcutVisible() const { return m_morningShortcutVisible; }
    void setMorningShortcutVisible(bool value);

    // ---- Widget metrics ---------------------------------------------------------

    double widgetWidth() const;
    // The natural height of the timeline content.
    double timelineContentSize() const;
    double widgetHeight() const;
    // The height of one meeting block, centred in the widget.
    QRectF blockLayout() const;
    // The text scale of a widget squeezed below its natural height (never
    // below 0.85 nor above the user's scale), and the user's text scale.
    std::pair<double, double> timelineScale() const;
    // The horizontal inset of the timeline content.
    double timelineHorizontalInset() const;
    // The plot: after the inset and the morning shortcut's room on the live
    // day, the preview plot of the day overview on a previewed day.
    double timelinePlotWidth();
    double timelinePlotMinX();
    // Leading room kept free for the morning shortcut before the now line.
    double morningShortcutReserve();
    // The next-days overview and the previewed day's layout, in widget
    // coordinates; three preview days on a Friday, else two.
    DayOverviewGeometry dayOverviewGeometry();
    // The vertical geometry of the timeline, shared by painters and hit tests.
    TimelineMetrics timelineMetrics();
    // The all-day band's segments for the current plot width.
    const std::vector<AllDayBlockerSegment>& timelineBlockerSegments();
    // Demo, or full access with a first read done and a meeting calendar.
    bool calendarLive();
    // The next-days overview replaces today's empty timeline.
    bool showsEmptyDayState();
    // The free rest of today after its last commitment; none on a previewed
    // day, while not set up or live, or on a last-known schedule.
    std::optional<DayFreeTail> dayFreeTail();
    bool currentTimeMarkerHovered();
    bool timelineScrollActive() const { return m_timelineScrollActive; }
    void setTimelineScrollActive(bool active);

    // ---- Calendar sources -----------------------------------------------------

    CalendarProvider& appleProvider() { return *m_appleProvider; }
    // Made on first use, by the factory given or else with the build's client,
    // and wired to this model (confirmed groups, keyring problems).
    GoogleCalendarProvider& google();
    // The Google source when it was made already; none makes none.
    GoogleCalendarProvider* existingGoogle() { return m_google.get(); }
    // The Google source when the settings name exactly "google", else the
    // desktop calendar store.
    CalendarProvider& calendarProvider();

    // ---- Eligible events, viewport and texts ------------------------------------

    // The loaded events of calendars with a role, rewritten by the user's
    // calendar configuration and filtered for pending, hidden and declined
    // events, in event order.
    std::vector<Event> eligibleEvents(bool includeDeclined) const;
    // Cached; rebuilt only after the presentation caches were dropped.
    const std::vector<Event>& eligibleEvents();
    // Drops every derived list and layout and raises both revisions; any
    // change of events, calendars, hidden ids, settings or zone comes here.
    void invalidatePresentationCaches();
    PresentationState& presentation() { return *m_presentation; }

    // ---- Title colours -------------------------------------------------------------

    // The colour lookup, its background refinement and what it learned.
    TitleColorLookup& titleColors() { return *m_titleColors; }
    // Last-known events are shown after a failed read.
    bool isShowingLastKnownEvents() const;


    // ---- Day summaries and schedule texts ------------------------------------------

    // The days that can be previewed: three after a Friday, else two.
    std::vector<DaySummary> upcomingDaySummaries();
    std::optional<Instant> upNextDay();
    // The summary of the previewed day; none when no day is previewed.
    std::optional<DaySummary> previewDaySummary();
    bool showsLastKnownSchedule() const;
    bool upcomingWeekLoaded() const;
    QString emptyDayStatusText();
    QString upcomingEmptyStatusText() const;
    QString upNextHeading();
    QString upcomingHelpText();
    QString dayLabel(Instant date, bool shortForm) const;

    // ---- Opening events ---------------------------------------------------------------

    // The eligible event with the same id: the picked copy may be stale.
    std::optional<Event> currentVersion(const Event& event);
    // Prepares the current version, or selects it with preparation off;
    // always handled.
    bool openPrep(const Event& event);
    // Opens the event's Google Calendar page, only for an unchanged event
    // and an exact https link to Google Calendar without credentials.
    void openCalendarLink(const Event& event);
    QString tileTitle(const Event& event) const;
    // The window that follows now.
    Viewport liveViewport() const;
    // The window the timeline shows: frozen, else browsed, else live.
    Viewport viewport() const;

    // ---- Event identity and calendar binding -------------------------------------

    std::optional<QString> contextBinding(const CalendarInfo& calendar) const;
    MeetingContextClassification contextClassification(const CalendarInfo& calendar) const;
    std::optional<QString> calendarBinding(const CalendarInfo& calendar) const;
    std::optional<QString> calendarBinding(const Event& event) const;
    // Only a binding scoped to work or personal.
    std::optional<QString> assignedCalendarBinding(const Event& event) const;
    // The calendar binding, else one that lasts only for this launch and source.
    QString preparationBinding(const Event& event) const;

    qint64 sourceRevision() const { return m_sourceRevision; }
    void raiseSourceRevision() { ++m_sourceRevision; }
    bool isStopped() const { return m_isStopped; }

    // ---- Lifecycle ---------------------------------------------------------------------

    // Begins the background work once: the first read, the tick, the timers,
    // the preparation and the observers. Nothing after a stop.
    void start();
    bool backgroundStarted() const;
    // Ends all background work for good and writes a pending settings
    // change: false when it could not be saved (the failure stays in
    // `settingsSaveFailure`). Later calls only flush again.
    bool stop();
    // Runs once a second while started.
    void tick();
    // Moves the presented time to `now`; the views redraw only when
    // something visible changed.
    void advancePresentation(Instant now);
    // An absent value leaves that part unchanged.
    void setPreparationEnvironment(std::optional<bool> sleeping, std::optional<bool> online);
    // Makes every edit submitted before it and the settings durable; false
    // (with the action message) when one could not be saved. Concurrent
    // callers share one preparation.
    QCoro::Task<bool> prepareForUpdate();
    // Submits a manual edit behind every earlier one; refused (with the
    // action message, then `onRefused`) while an update or quit is prepared.
    void submitEdit(const QString& key, PersistenceOperation operation, std::function<void()> onRefused = {});
    ModelLifecycle& lifecycle() { return *m_lifecycle; }

    // ---- Calendar refresh -------------------------------------------------------------

    // The read pipeline: reads, failures, the owed refresh, the loaded range
    // and the timers.
    CalendarRefresh& refreshPipeline() { return *m_refresh; }
    // The ids of the calendars with a role other than disabled.
    QSet<QString> enabledCalendarIDs() const;
    // The events of the enabled calendars in [from, to] from the source
    // selected now, for features that check against the calendar. Fails with
    // `cancelled` when the source, the calendar selection or the model's
    // running state changed during the read. Changes nothing in the model.
    QCoro::Task<CalendarResult<std::vector<Event>>> revalidateEvents(Instant from, Instant to);
    // Notes the source's permission in the briefs' diagnostic log, once per
    // change.
    void recordCalendarPermission(const QString& permission);
    const std::optional<QString>& lastCalendarPermission() const { return m_permissionDiagnostics->lastPermission(); }

    // ---- Calendar setup and sources ----------------------------------------------------

    // Switching, connecting and disconnecting sources, and the setup step still owed.
    CalendarConnection& calendarConnection() { return *m_connection; }

    // ---- Feature objects and first-run tests ---------------------------------------

    BriefFeatureControl& briefFeature();
    // What the meeting briefs see of the model; it ends first when the model does.
    std::weak_ptr<BriefFeatureHost> briefHost();
    // The process's notification centre for meeting reminders; none: no reminders.
    const std::shared_ptr<BriefReminderCenter>& reminderCenter() const { return m_reminders; }
    // Whether meeting briefs are offered, and the entries that open them.
    BriefEntries& briefEntries() { return *m_briefEntries; }
    MorningBriefControl& morningFeature();
    // The morning brief's controller when the model runs the real one; none
    // with a stand-in.
    MorningBriefFeature* morningController();
    // What the morning panel shows; none before the morning brief set any.
    const std::optional<MorningContentSnapshot>& morningContent() const { return m_morningContent; }
    void setMorningContent(std::optional<MorningContentSnapshot> content);
    // The adaptive workspaces of the calendar bindings, as the history store keeps them.
    AdaptiveWorkspaceReader& adaptiveWorkspaces();
    // The encrypted adaptive history: its file under the application support
    // folder with the keyring's keys, or in a check run a history in memory.
    // Closed when the model stops.
    PrepHistoryStore& adaptiveStore();
    // Adaptive preparation: workspaces, plans and saved preparations.
    AdaptivePreparation& adaptivePreparation();
    // The user's edits of adaptive preparation, saved behind the barrier.
    AdaptiveEdits& adaptiveEdits();
    // The one running sync service of adaptive preparation, its setup and status.
    AdaptiveSync& adaptiveSync();
    // The on-device model of adaptive preparation; this system has none, so
    // every request reports it unavailable.
    OnDevicePrepIntelligence& adaptiveIntelligence();
    // The controller over the meeting-context store: a file under the
    // application support folder with the keyring's keys, or in a check run
    // a store in memory with keys in memory.
    MeetingContextController& nativeMeetingContext();
    // The one provider of the saved context's keys from the keyring, for the
    // store and for the morning pipeline's `authorize`.
    NativeContextKeys& nativeContextKeys();
    MeetingIntelligence& intelligence();
    TimelineContextCaching& timelineContextCache();
    // The agent brief cache, its key and the coordinator, made on first use.
    AgentPrepStorage& agentPrepStorage();
    // The settings' installation and work-context checks, made on first use.
    AgentContextCheck& agentContextCheck();
    ManualPersistenceBarrier& manualPersistence() { return m_manualPersistence; }

    bool localAgentsAllowed() const;
    bool needsCalendarSetup() const;
    bool calendarSetupComplete();

    // ---- Preparation, agent and adaptive lifecycles -----------------------------------

    // The calendar and on-device preparation: start, suspend and clear, the
    // prep panel's target, the inferred greeting name.
    PreparationLifecycle& preparationLifecycle() { return *m_preparation; }
    // The Markdown on the clipboard as plain text and as Markdown; false
    // without a clipboard.
    bool copyMarkdown(const QString& markdown);
    // Preparation switched off: the morning panel and shortcut close and the
    // title colours stop being refined.
    void closePreparationSurfaces();
    // The agent preparation's generation and run bookkeeping.
    AgentLifecycle& agentLifecycle() { return *m_agent; }

    // The meeting menu's preparation entry; none while preparation is off.
    std::optional<QString> prepMenuTitle(const Event& event) const;
    // Seals the summaries and agent briefs kept in memory into the encrypted
    // caches, whose key is now available, and says so.
    QCoro::Task<Result<void, PrepCacheError>> enablePrivateCache(std::stop_token stop = {});
    // The adaptive preparation's generation and published state.
    AdaptiveLifecycle& adaptiveLifecycle() { return *m_adaptive; }
    // Whether the prep panel's meeting reads as a one-to-one: by its title,
    // its local template, or the purpose of the recipe of the adaptive
    // preparation shown. False without a prep event.
    bool isOneOnOneMeeting();
    // The one-to-one panel's summary of whichever preparation is held: the
    // agent's brief (else the one researched into the adaptive preparation),
    // the adaptive preparation, or the local one.
    OneToOnePrepPresentation oneToOnePresentation();

    // ---- Timeline context line ---------------------------------------------------------

    // The subtitle line of the tiles and the hover preview, and the summaries
    // of the meetings in view behind it.
    TimelineContextSummaries& timelineContextSummaries() { return *m_timelineContexts; }
    // The scroll gesture ended: the refresh it held back runs now.
    void flushDeferredTimelineContexts();

    // ---- Morning shortcut and greeting -----------------------------------------------

    // Decides whether the morning shortcut shows; an unchanged evaluation
    // before the next boundary costs one short key.
    void updateMorningBoundary();
    void morningBoundaryTimerFired();
    // Today's events of the enabled calendars, context-marked.
    std::vector<Event> morningBriefEvents() const;
    Event contextMarked(const Event& event) const;
    bool hasVerifiedTodaySchedule();
    // Full access, the last read without failure and the coming week loaded
    // (always in the demo): the morning panel's day and free time can be trusted.
    bool hasVerifiedUpcomingWeek();
    // In the plot's coordinates; none when the shortcut is not drawn.
    std::optional<QRectF> morningShortcutFrame();
    void openMorningBriefFromShortcut();
    const QString& morningEvaluationKey() const { return m_morningBoundary.evaluationKey(); }
    Instant morningNextBoundary() const { return m_morningBoundary.nextBoundary(); }
    std::optional<Instant> morningBoundaryTimerFireDate() const;

    std::optional<QString> morningGreetingName();
    // Read from the stored sign-in once per account and invalidation.
    std::optional<QString> googleProfileGreetingName();
    std::optional<QString> attendeeGreetingName() const;
    std::optional<GreetingName::OwnerIdentity> morningOwnerIdentity() const;

    // ---- Camera ---------------------------------------------------------------------

    // The 2 s camera poll, its gate and whether the camera is busy.
    CameraPoll& cameraPoll() { return *m_camera; }

    // ---- Joining, selection and hover -----------------------------------------------

    // Joining a meeting: the checks, the camera and the launch.
    MeetingJoining& joining() { return *m_joining; }
    // Activation, selection, hover and hiding of the timeline's meetings.
    EventActivation& activation() { return *m_activation; }
    void copyMeetingLink(const QUrl& url);
    void setLaunchAtLogin(bool enabled);
    // What the desktop's startup entry says now, read afresh.
    SMAppService::Status launchAtLoginStatus() const { return m_loginItem->status(); }

    // ---- Navigation -------------------------------------------------------------------

    // Scrolling, the horizon, previewed days and their zoom, overlap stacks.
    TimelineNavigation& navigation() { return *m_navigation; }

    void setTimelinePointerActive(bool active);
    bool timelineMenuActive() const { return m_timelineMenuActive; }
    void setTimelineMenuActive(bool active) { m_timelineMenuActive = active; }

    // Installed by the window layer.
    std::function<void()> placementChanged;
    std::function<void()> visibilityChanged;
    std::function<void()> dismissPrep;
    std::function<void()> openCalendarSettings;
    std::function<void()> showCalendarConnectionMenu;
    std::function<void()> openDetails;
    std::function<void()> openPassiveDetails;
    std::function<void()> dismissDetails;
    std::function<void()> hoverChanged;
    std::function<void()> timelineNavigationChanged;
    std::function<void()> prepareIdleReturn;
    std::function<void()> finishIdleReturn;
    // Brings up the prep and morning panel window.
    std::function<void()> openPrepPanel;
    // Minimises the prep panel to its rail (true) or restores it (false).
    std::function<void(bool docked)> animatePrepDock;
    // The desktop asks for reduced motion; none: motion is allowed.
    std::function<bool()> reduceMotion;

Q_SIGNALS:
    void changes();
    void settingsChanged();
    void settingsSaveFailureChanged();
    void settingsRecoveryMessageChanged();
    void availableWidthChanged();
    void availableHeightChanged();
    void movingChanged();
    void visibleChanged();
    void hiddenChanged();
    void focusIDChanged();
    void expandedAttendeeIDChanged();
    void nowReturnCueChanged();
    void loginMessageChanged();
    void calendarLoadTimingsChanged();
    void morningBriefOpenChanged();
    void morningContentChanged();
    void timelineContextStatusChanged();

private:
    friend class CameraPoll;
    friend class EventActivation;
    friend class ModelLifecycle;
    friend class TimelineNavigation;

    template <class T, class U>
    bool publish(T& field, U&& value, void (AppModel::*changed)() = nullptr);

    void settingsDidChange(const Settings& old);
    void raiseRenderRevision();

    ThreadAffinity m_thread;

    // Construction, in order.
    std::unique_ptr<CalendarFeatureState> m_calendarState;
    std::unique_ptr<PreparationFeatureState> m_preparationState;
    std::unique_ptr<AgentFeatureState> m_assistantState;
    std::unique_ptr<TimelineInteractionState> m_interactionState;
    // The lifecycles: made with the slices, they keep state until called.
    std::unique_ptr<AdaptiveLifecycle> m_adaptive;
    std::unique_ptr<ModelAgentPrepHost> m_agentHost;
    std::unique_ptr<AgentLifecycle> m_agent;
    std::unique_ptr<ModelPreparationHost> m_preparationHost;
    std::unique_ptr<PreparationLifecycle> m_preparation;
    std::unique_ptr<ModelTimelineContextHost> m_timelineContextHost;
    std::unique_ptr<TimelineContextSummaries> m_timelineContexts;
    ManualPersistenceBarrier m_manualPersistence;
    QString m_unverifiedCalendarSession;
    std::optional<QString> m_localProfileFirstName;
    std::unique_ptr<CalendarProvider> m_appleProvider;
    bool m_checkRun = false;
    QStringList m_arguments;
    std::unique_ptr<SettingsStore> m_store;
    bool m_hadSavedSettings = false;
    std::optional<QString> m_settingsRecoveryMessage;
    std::optional<QString> m_settingsRecoveryDetail;
    bool m_recoveredSettingsReplaced = false;
    LaunchOptions::Overlay m_launchOverlay;
    Settings m_storedUnderlay; // the starting settings before the launch overlay
    Settings m_settings;
    bool m_visible = true;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<PresentationClock> m_presentationClock;
    std::unique_ptr<TimeTexts> m_timeTexts;
    std::unique_ptr<TaskScheduler> m_scheduler;
    FeatureFactories m_features;
    DiagnosticBuild m_diagnosticBuild;
    ContextClassifier m_classifyCalendar;

    // Settings persistence.
    std::unique_ptr<ScheduledTask> m_settingsSaveTask;
    bool m_settingsSavePending = false;
    std::optional<SettingsSaveError> m_settingsSaveFailure;

    // Widget geometry, selection and day navigation.
    std::optional<double> m_availableWidth;
    std::optional<double> m_availableHeight;
    std::optional<double> m_resizeBlockHeight;
    bool m_moving = false;
    QSet<QString> m_hidden;
    std::optional<QString> m_focusID;
    QStringList m_selected;
    std::optional<QString> m_expandedAttendeeID;
    std::shared_ptr<const std::vector<Event>> m_interactionEvents;
    std::optional<Viewport> m_frozenViewport;
    std::map<QString, QString> m_stackForegroundIDs;
    std::optional<Instant> m_previewDay;
    qint64 m_nowReturnCue = 0;
    bool m_timelineScrollActive = false;
    std::optional<Viewport> m_browsedViewport;
    std::optional<Instant> m_interactionNow;
    bool m_timelinePointerActive = false;
    bool m_timelineMenuActive = false;

    // Messages.
    QString m_actionMessage;
    QString m_feedbackMessage;
    std::unique_ptr<ScheduledTask> m_feedbackTask;
    QString m_loginMessage;

    // Camera.
    CameraActivity m_cameraActivity = CameraActivity::unavailable;
    bool m_cameraNotice = false;

    // Sources, refresh and lifecycle.
    bool m_isStopped = false;
    bool m_isPreparingForUpdate = false;
    std::unique_ptr<GoogleCalendarProvider> m_google;
    qint64 m_sourceRevision = 0;
    std::vector<LoadTiming> m_calendarLoadTimings;
    bool m_initialCalendarLoad = false;

    // Morning brief.
    bool m_morningBriefOpen = false;
    std::optional<MorningContentSnapshot> m_morningContent;
    bool m_morningShortcutVisible = false;

    // Feature objects, made on first use. The brief feature's host and what
    // it hands on are declared first, so they outlive the feature.
    std::unique_ptr<PreferenceStore> m_preferences;
    std::unique_ptr<PrepHistoryStore> m_adaptiveStore; // outlives what reads it
    std::unique_ptr<AdaptiveWorkspaceReader> m_adaptiveWorkspaces;
    std::shared_ptr<ModelAdaptivePrepHost> m_adaptiveHost; // let go first when the model ends
    std::unique_ptr<AdaptivePreparation> m_adaptivePreparation;
    std::unique_ptr<AdaptiveEdits> m_adaptiveEdits;
    std::unique_ptr<AdaptiveSync> m_adaptiveSync;
    std::unique_ptr<OnDevicePrepIntelligence> m_adaptiveIntelligence;
    std::function<void(const QString&)> m_revealFile;
    AgentServices m_agents;
    std::optional<std::vector<ContextProfile>> m_agentProfiles;
    std::shared_ptr<BriefReminderCenter> m_reminders;
    std::shared_ptr<ModelBriefHost> m_briefHost; // let go first when the model ends
    std::unique_ptr<BriefFeatureControl> m_briefFeature;
    std::shared_ptr<ModelMorningHost> m_morningFeatureHost; // let go first when the model ends
    std::shared_ptr<ModelMorningGenerationHost> m_morningGenerationHost; // let go first when the model ends
    std::unique_ptr<MorningBriefControl> m_morningFeature;
    MorningBriefFeature* m_morningController = nullptr; // the real one in `m_morningFeature`
    // Declared before the controller, so the keys outlive the store using them.
    std::shared_ptr<KeychainReading> m_contextKeyring;
    std::shared_ptr<NativeContextKeys> m_nativeContextKeys; // shared with the store's running operations
    std::unique_ptr<MeetingContextController> m_nativeMeetingContext;
    // Shared only with the title classifications in flight, which must not
    // outlive it.
    std::shared_ptr<MeetingIntelligence> m_intelligence;
    std::unique_ptr<AgentPrepStorage> m_agentPrepStorage;
    std::unique_ptr<ModelAgentContextCheckHost> m_agentContextCheckHost; // outlives the check
    std::unique_ptr<AgentContextCheck> m_agentContextCheck;

    // Made after everything it calls into; its teardown only cancels.
    std::unique_ptr<CalendarRefresh> m_refresh;
    std::unique_ptr<CalendarConnection> m_connection;
    std::unique_ptr<CalendarPermissionDiagnostics> m_permissionDiagnostics;
    std::unique_ptr<CameraPoll> m_camera;
    std::unique_ptr<MeetingJoining> m_joining;
    std::unique_ptr<EventActivation> m_activation;
    std::unique_ptr<BriefEntries> m_briefEntries;
    std::unique_ptr<TimelineNavigation> m_navigation;
    std::optional<SMAppService> m_loginItem;
    std::function<void(const QString&)> m_copyToClipboard;
    // Made last and torn down first: its tokens and timers call into the rest.
    std::unique_ptr<ModelLifecycle> m_lifecycle;
    std::unique_ptr<PowerSource> m_power;

    // Presentation caches and the morning shortcut's evaluation.
    std::unique_ptr<PresentationState> m_presentation;
    std::unique_ptr<TitleColorLookup> m_titleColors;
    std::unique_ptr<DayFormatters> m_dayFormatters;
    std::unique_ptr<BrowserWorkspace> m_workspace;
    MorningBoundary m_morningBoundary;
    std::unique_ptr<ModelMorningBoundaryHost> m_morningHost;
    // The Google profile's name per account, until the next invalidation.
    std::optional<std::pair<QString, std::optional<QString>>> m_profileGreeting;
};

} // namespace tarnwick
