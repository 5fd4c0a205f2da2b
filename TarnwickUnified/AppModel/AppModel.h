#pragma once

#include "Briefs/AgentFeatureState.h"
#include "Briefs/PrepCacheError.h"
#include "Platform/BrowserWorkspace.h"
#include "AppModel/CalendarConnection.h"
#include "AppModel/CalendarPermissionDiagnostics.h"
#include "AppModel/CalendarRefresh.h"
#include "AppModel/CalendarFeatureState.h"
#include "AppModel/PreparationFeatureState.h"
#include "AppModel/PresentationClock.h"
#include "AppModel/PresentationState.h"
#include "AppModel/TaskScheduler.h"
#include "AppModel/TimeTexts.h"
#include "AppModel/TimelineInteractionState.h"
#include "AppModel/WindowHooks.h"
#include "AssistantRuntimes/AgentServices.h"
#include "Briefs/BriefDiagnosticRecord.h"
#include "CalendarSources/CalendarProvider.h"
#include "DomainModel/Clock.h"
#include "DomainModel/ManualPersistenceBarrier.h"
#include "DomainModel/MeetingContextDomain.h"
#include "DomainModel/Settings.h"
#include "DomainModel/TimelineLayoutRecords.h"
#include "MeetingBriefs/PreferenceStore.h"
#include "Support/AppStorageNamespace.h"
#include "Support/ThreadAffinity.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

class AdaptiveFeatures;
class AdaptiveLifecycle;
class AgentFeatures;
class AgentLifecycle;
class ModelAgentPrepHost;
class BriefEntries;
class BriefFeatureControl;
class BriefFeatureHost;
class BriefReminderCenter;
class CalendarBindings;
class CameraPoll;
class DaySchedules;
class EventActivation;
class GoogleCalendarProvider;
class LaunchAtLogin;
class MeetingContextFeatures;
class MeetingIntelligence;
class MeetingJoining;
class ModelBriefHost;
class ModelLifecycle;
class ModelMessages;
class ModelPreparationHost;
struct ModelCollaborators;
struct ModelFeatureFactories;
class MorningFeatures;
class MorningShortcutModel;
class ModelTimelineContextHost;
class PowerSource;
class PreparationLifecycle;
class TimelineContextSummaries;
class TimelineLayout;
class TimelineNavigation;
class SettingsPersistence;
class TitleColorLookup;
class WidgetGeometry;

// The central object of the window mode, on the main thread: it owns the
// state slices, the settings and their persistence, the calendar sources and
// the feature objects, and composes their services. A view reaches a feature
// through that feature's own object, not through the model.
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
    // With the model's own in-memory or native collaborators.
    explicit AppModel(std::unique_ptr<CalendarProvider> provider);
    AppModel(std::unique_ptr<CalendarProvider> provider, ModelCollaborators collaborators, QObject* parent = nullptr);
    ~AppModel() override;

    // ---- Process ---------------------------------------------------------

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

    // ---- Settings and their persistence ------------------------------------

    const Settings& settings() const { return m_settings; }
    // Stores the value, announces it and runs the change handling.
    void setSettings(Settings value);
    void modifySettings(const std::function<void(Settings&)>& change);
    // The store, what reading it found, the launch options over it and the saves.
    SettingsPersistence& settingsPersistence() { return *m_settingsPersistence; }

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
    // A list another holder keeps too, such as the source that read it.
    void setSharedEvents(std::shared_ptr<const std::vector<Event>> value);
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

    // The last action's message and the feedback line showing it.
    ModelMessages& messages() { return *m_messages; }

    bool isPreparingForUpdate() const { return m_isPreparingForUpdate; }
    // The computer runs on a low battery, as the power source last said.
    bool lowBattery() const;
    void setIsPreparingForUpdate(bool value);

    // ---- Widget metrics ---------------------------------------------------------

    // The room the window gives the widget and the sizes that follow from it.
    WidgetGeometry& widgetGeometry() { return *m_geometry; }
    const WidgetGeometry& widgetGeometry() const { return *m_geometry; }
    // The plot, the overview, the metrics and the empty-day state and free tail.
    TimelineLayout& timelineLayout() { return *m_layout; }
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

    // ---- Eligible events, title colours and day schedules ----------------------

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

    // The colour lookup, its background refinement and what it learned.
    TitleColorLookup& titleColors() { return *m_titleColors; }
    // Last-known events are shown after a failed read.
    bool isShowingLastKnownEvents() const;

    // The coming days, the next day with a meeting, the previewed day and the weekday labels.
    DaySchedules& daySchedules() { return *m_daySchedules; }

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

    // The account and context keys of calendars and their events.
    const CalendarBindings& bindings() const { return *m_bindings; }

    qint64 sourceRevision() const { return m_sourceRevision; }
    void raiseSourceRevision() { ++m_sourceRevision; }
    bool isStopped() const { return m_isStopped; }

    // ---- Lifecycle ---------------------------------------------------------------------

    // Start, tick, stop, the preparation environment and the update preparation.
    ModelLifecycle& lifecycle() { return *m_lifecycle; }
    bool backgroundStarted() const;
    // Submits a manual edit behind every earlier one; refused (with the
    // action message, then `onRefused`) while an update or quit is prepared.
    void submitEdit(const QString& key, PersistenceOperation operation, std::function<void()> onRefused = {});

    // ---- Calendar refresh and connection ----------------------------------------------

    // The read pipeline: reads, failures, the owed refresh, the loaded range
    // and the timers, and the read's timings.
    CalendarRefresh& refreshPipeline() { return *m_refresh; }
    // The ids of the calendars with a role other than disabled.
    QSet<QString> enabledCalendarIDs() const;
    // The events of the enabled calendars in [from, to] from the source
    // selected now, for features that check against the calendar. Fails with
    // `cancelled` when the source, the calendar selection or the model's
    // running state changed during the read. Changes nothing in the model.
    QCoro::Task<CalendarResult<std::vector<Event>>> revalidateEvents(Instant from, Instant to);
    // Notes the source's permission in the briefs' diagnostic log, once per change.
    CalendarPermissionDiagnostics& permissionDiagnostics() { return *m_permissionDiagnostics; }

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
    // The morning brief's feature, what its panel shows and whether it is open.
    MorningFeatures& morning() { return *m_morning; }
    // The adaptive history, its workspaces, the preparation, edits, sync and on-device model.
    AdaptiveFeatures& adaptiveFeatures() { return *m_adaptiveFeatures; }
    // The saved meeting context's keyring, keys and store.
    MeetingContextFeatures& meetingContext() { return *m_meetingContext; }
    MeetingIntelligence& intelligence();
    // The agent brief cache, its key and coordinator, and the settings' checks.
    AgentFeatures& agentFeatures() { return *m_agentFeatures; }
    ManualPersistenceBarrier& manualPersistence() { return m_manualPersistence; }

    bool localAgentsAllowed() const;
    bool needsCalendarSetup() const;
    // The welcome was due at this start and is not finished yet: until the
    // user has seen its sharing choice nothing goes to an assistant by itself.
    bool welcomePending() const { return m_welcomeDueAtStart && !m_settings.onboardingSeen; }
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

    // ---- Timeline context line, morning shortcut and camera ----------------------------

    // The subtitle line of the tiles and the hover preview, and the summaries
    // of the meetings in view behind it.
    TimelineContextSummaries& timelineContextSummaries() { return *m_timelineContexts; }
    // The scroll gesture ended: the refresh it held back runs now.
    void flushDeferredTimelineContexts();

    // The shortcut beside the now line, its boundary timer and the greeting.
    MorningShortcutModel& morningShortcut() { return *m_morningShortcut; }

    // The 2 s camera poll, its gate, the last sample and the camera notice.
    CameraPoll& cameraPoll() { return *m_camera; }

    // ---- Joining, activation and navigation -----------------------------------------

    // Joining a meeting: the checks, the camera and the launch.
    MeetingJoining& joining() { return *m_joining; }
    // Activation, selection, hover and hiding of the timeline's meetings.
    EventActivation& activation() { return *m_activation; }
    void copyMeetingLink(const QUrl& url);
    // The desktop's startup entry and what its last change said.
    LaunchAtLogin& launchAtLogin() { return *m_launchAtLogin; }

    // Scrolling, the horizon, previewed days and their zoom, overlap stacks.
    TimelineNavigation& navigation() { return *m_navigation; }

    void setTimelinePointerActive(bool active);
    bool timelineMenuActive() const { return m_timelineMenuActive; }
    void setTimelineMenuActive(bool active) { m_timelineMenuActive = active; }

    // Installed by the window layer.
    WindowHooks& windowHooks() { return m_windowHooks; }

Q_SIGNALS:
    void changes();
    void settingsChanged();
    void visibleChanged();
    void hiddenChanged();
    void focusIDChanged();
    void nowReturnCueChanged();

private:
    friend class CameraPoll;
    friend class EventActivation;
    friend class ModelLifecycle;
    friend class TimelineNavigation;

    template <class T, class U>
    bool publish(T& field, U&& value, void (AppModel::*changed)() = nullptr);
    // What follows a new list of events, however it came.
    void eventsReplaced();

    void settingsDidChange(const Settings& old);
    void raiseRenderRevision();

    ThreadAffinity m_thread;
    WindowHooks m_windowHooks; // outlives everything that calls one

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
    std::unique_ptr<CalendarProvider> m_appleProvider;
    bool m_checkRun = false;
    bool m_welcomeDueAtStart = false;
    QStringList m_arguments;
    Settings m_settings;
    bool m_visible = true;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<PresentationClock> m_presentationClock;
    std::unique_ptr<TimeTexts> m_timeTexts;
    std::unique_ptr<TaskScheduler> m_scheduler;
    std::unique_ptr<ModelFeatureFactories> m_features;
    DiagnosticBuild m_diagnosticBuild;
    std::unique_ptr<CalendarBindings> m_bindings;

    // Reads the settings into `m_settings` and saves them from there.
    std::unique_ptr<SettingsPersistence> m_settingsPersistence;

    // Widget geometry, selection and day navigation.
    std::unique_ptr<WidgetGeometry> m_geometry;
    std::unique_ptr<TimelineLayout> m_layout;
    bool m_moving = false;
    QSet<QString> m_hidden;
    std::optional<QString> m_focusID;
    QStringList m_selected;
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

    std::unique_ptr<ModelMessages> m_messages;

    // Sources, refresh and lifecycle.
    bool m_isStopped = false;
    bool m_isPreparingForUpdate = false;
    std::unique_ptr<GoogleCalendarProvider> m_google;
    qint64 m_sourceRevision = 0;

    // Feature objects, made on first use. The brief feature's host and what
    // it hands on are declared first, so they outlive the feature.
    std::unique_ptr<PreferenceStore> m_preferences;
    std::unique_ptr<AdaptiveFeatures> m_adaptiveFeatures; // its host is let go first when the model ends
    std::function<void(const QString&)> m_revealFile;
    AgentServices m_agents;
    std::optional<std::vector<ContextProfile>> m_agentProfiles;
    std::shared_ptr<BriefReminderCenter> m_reminders;
    std::shared_ptr<ModelBriefHost> m_briefHost; // let go first when the model ends
    std::unique_ptr<BriefFeatureControl> m_briefFeature;
    std::unique_ptr<MorningFeatures> m_morning; // its hosts are let go first when the model ends
    std::unique_ptr<MeetingContextFeatures> m_meetingContext;
    // Shared only with the title classifications in flight, which must not
    // outlive it.
    std::shared_ptr<MeetingIntelligence> m_intelligence;
    std::unique_ptr<AgentFeatures> m_agentFeatures;

    // Made after everything it calls into; its teardown only cancels.
    std::unique_ptr<CalendarRefresh> m_refresh;
    std::unique_ptr<CalendarConnection> m_connection;
    std::unique_ptr<CalendarPermissionDiagnostics> m_permissionDiagnostics;
    std::unique_ptr<CameraPoll> m_camera;
    std::unique_ptr<MeetingJoining> m_joining;
    std::unique_ptr<EventActivation> m_activation;
    std::unique_ptr<BriefEntries> m_briefEntries;
    std::unique_ptr<TimelineNavigation> m_navigation;
    std::unique_ptr<LaunchAtLogin> m_launchAtLogin;
    std::function<void(const QString&)> m_copyToClipboard;
    // Made last and torn down first: its tokens and timers call into the rest.
    std::unique_ptr<ModelLifecycle> m_lifecycle;
    std::unique_ptr<PowerSource> m_power;

    // Presentation caches and the morning shortcut's evaluation.
    std::unique_ptr<PresentationState> m_presentation;
    std::unique_ptr<TitleColorLookup> m_titleColors;
    std::unique_ptr<DaySchedules> m_daySchedules;
    std::unique_ptr<BrowserWorkspace> m_workspace;
    std::unique_ptr<MorningShortcutModel> m_morningShortcut;
};

} // namespace tarnwick
