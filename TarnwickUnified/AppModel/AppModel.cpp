/*
 * Builds the model that owns the calendar, preparation, morning, settings and window parts, wires
 * their signals together and passes each change on to the parts that depend on it. Most setters
 * write a field or a state slice, then run what follows from it, such as dropping cached
 * presentation data, raising the render revision or refreshing the timeline summaries. Settings go
 * further: the old and new values are turned into an ordered plan of steps, which
 * `settingsDidChange` carries out. Costly feature objects are made on first use, on the model's
 * own thread. Coroutines and stored callbacks hold a `QPointer` to the model and test it before
 * touching the model again.
 */
#include "AppModel/AppModel.h"
#include "AppModel/LaunchAtLogin.h"

#include "AppModel/AdaptiveFeatures.h"
#include "AppModel/AdaptiveLifecycle.h"
#include "AppModel/AgentFeatures.h"
#include "AppModel/MeetingContextFeatures.h"
#include "AppModel/MorningFeatures.h"
#include "Briefs/AgentLifecycle.h"
#include "AppModel/CalendarBindings.h"
#include "AppModel/CameraPoll.h"
#include "AppModel/DaySchedules.h"
#include "AppModel/EligibleEventsCache.h"
#include "AppModel/EventActivation.h"
#include "AppModel/FirstName.h"
#include "Platform/SystemLauncher.h"
#include "AppModel/MeetingJoining.h"
#include "AppModel/ModelLifecycle.h"
#include "AppModel/ModelMessages.h"
#include "AppModel/ModelCollaborators.h"
#include "AppModel/MorningShortcutModel.h"
#include "AppModel/ModelPreparationHost.h"
#include "AppModel/ModelTimelineContextHost.h"
#include "AppModel/PreparationLifecycle.h"
#include "AppModel/TimelineContextSummaries.h"
#include "AppModel/TimelineLayout.h"
#include "AppModel/TimelineNavigation.h"
#include "AppModel/TitleColorLookup.h"
#include "AppModel/WidgetGeometry.h"

#include "Support/ObservableField.h"
#include "AppModel/PreferencesStore.h"
#include "AppModel/SettingsChangeRules.h"
#include "AppModel/SettingsPersistence.h"
#include "AppModel/LaunchOptions.h"
#include "Support/AppStorageNamespace.h"
#include "AdaptiveStorage/AdaptiveEdits.h"
#include "AdaptiveStorage/AdaptiveSync.h"
#include "AdaptiveStorage/AdaptiveKeychain.h"
#include "AdaptiveStorage/AdaptivePreparation.h"
#include "AdaptiveStorage/HistoryStoreWorkspaces.h"
#include "AdaptiveStorage/PrepHistoryStore.h"
#include "AppModel/ModelAdaptivePrepHost.h"
#include "AppModel/ModelAgentPrepHost.h"
#include "AppModel/ModelBriefHost.h"
#include "AppModel/PreferenceDomainStore.h"
#include "AppModel/BriefEntries.h"
#include "Briefs/BriefFeature.h"
#include "Briefs/AgentPrepStorage.h"
#include "Briefs/TimelineContextCaching.h"
#include "Morning/MorningBriefFeature.h"
#include "OnDevice/AppleAdaptiveIntelligence.h"
#include "OnDevice/NativeMeetingIntelligence.h"
#include "OnDevice/SyntheticMeetingIntelligence.h"
#include "CalendarSources/Google/GoogleCalendarProvider.h"
#include "DomainModel/EventPresentation.h"
#include "MeetingJoin/LinkResolver.h"
#include "MeetingBriefs/MeetingContextClassifier.h"
#include "Support/LocalTime.h"
#include "TimelineGeometry/TimelineEngine.h"
#include "TimelinePresentation/CalendarLink.h"
#include "TimelinePresentation/DaySchedule.h"

#include <QClipboard>
#include <QMimeData>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <tuple>
#include <cmath>
#include <string>

namespace tarnwick {

namespace {


// The process's own arguments, as it was started; they never change.
const std::vector<std::string>& processArgumentStrings()
{
    // The lambda runs once, on the first call, and the language guards that first initialisation
    // against concurrent callers. If the file cannot be opened, the empty list is kept for the
    // rest of the process.
    static const std::vector<std::string> arguments = [] {
        std::vector<std::string> list;
        // The kernel gives the command line here as one block of bytes, with a NUL after each
        // argument rather than spaces between them.
        QFile file(QStringLiteral("/proc/self/cmdline"));
        if (!file.open(QIODevice::ReadOnly))
            return list;
        const QByteArray bytes = file.readAll();
        // The final NUL yields one extra empty piece: the bytes `app NUL --x NUL` split into
        // `app`, `--x` and an empty string.
        for (const QByteArray& argument : bytes.split('\0'))
            list.push_back(argument.toStdString());
        // Drops one empty piece and no more, so an empty argument that was really passed survives:
        // `app NUL NUL` splits into `app` and two empty strings, and keeps one of them.
        if (!list.empty() && list.back().empty())
            list.pop_back(); // the terminator of the last argument
        return list;
    }();
    return arguments;
}

// Decodes the arguments as UTF-8 into a new list on each call; the file behind them is read just
// once.
QStringList processArguments()
{
    QStringList list;
    for (const auto& argument : processArgumentStrings())
        list.append(QString::fromStdString(argument));
    return list;
}

} // namespace

// ---- Construction -------------------------------------------------------------

AppModel::AppModel(std::unique_ptr<CalendarProvider> provider) : AppModel(std::move(provider), ModelCollaborators{}) {}

// Members are initialised in the order the class declares them, not the order written here. The
// state slices and hosts must therefore stay declared before the lifecycles that take references
// to them. The hosts receive a model that is still being built, so they cannot use its later parts
// yet.
AppModel::AppModel(std::unique_ptr<CalendarProvider> provider, ModelCollaborators collaborators, QObject* parent)
    : QObject(parent),
      m_calendarState(std::make_unique<CalendarFeatureState>()),
      m_preparationState(std::make_unique<PreparationFeatureState>()),
      m_assistantState(std::make_unique<AgentFeatureState>()),
      m_interactionState(std::make_unique<TimelineInteractionState>()),
      m_adaptive(std::make_unique<AdaptiveLifecycle>()),
      m_agentHost(std::make_unique<ModelAgentPrepHost>(*this)),
      m_agent(std::make_unique<AgentLifecycle>(*m_assistantState, *m_agentHost)),
      m_preparationHost(std::make_unique<ModelPreparationHost>(*this)),
      m_preparation(std::make_unique<PreparationLifecycle>(*m_preparationHost, *m_preparationState, *m_agent)),
      m_timelineContextHost(std::make_unique<ModelTimelineContextHost>(*this)),
      m_timelineContexts(std::make_unique<TimelineContextSummaries>(*m_timelineContextHost)),
      m_appleProvider(std::move(provider)),
      m_checkRun(collaborators.checkRun.value_or(false)),
      m_arguments(std::move(collaborators.arguments))
{
    // From here the order follows dependencies: a part comes after the scheduler, settings,
    // factories, keyring or refresh object it is given. Moving a block up can hand out a null
    // pointer's target.
    m_presentation = std::make_unique<PresentationState>(*this);
    // Each service reads the model when it is called, not now, so the lookup sees current settings
    // and events. Some reach parts made further down, such as the refresh object behind
    // `backgroundStarted()`, so none of those may be called until construction has passed them.
    m_titleColors = std::make_unique<TitleColorLookup>(TitleColorLookup::Services{
        .settings = [this]() -> const Settings& { return m_settings; },
        .demo = [this] { return demo(); },
        .stopped = [this] { return m_isStopped; },
        .backgroundStarted = [this] { return backgroundStarted(); },
        .preparingForUpdate = [this] { return m_isPreparingForUpdate; },
        .showingLastKnownEvents = [this] { return isShowingLastKnownEvents(); },
        .enabledCalendarIDs = [this] { return enabledCalendarIDs(); },
        .permission = [this] { return calendarProvider().permission(); },
        .events = [this]() -> const std::vector<Event>& { return m_calendarState->events(); },
        .hidden = [this]() -> const QSet<QString>& { return m_hidden; },
        .now = [this] { return currentDate(); },
        .intelligence = [this] {
            // Called for its side effect of making the object on first use; the shared pointer is
            // then handed over in place of the reference that the method returns.
            intelligence();
            return m_intelligence;
        },
        .saveLearned =
            [model = QPointer<AppModel>(this)](std::map<QString, QString> learned) {
                if (!model)
                    return;
                // Edits a copy and passes it through `setSettings`. Changing the held settings in
                // place would leave no old value to compare, and the change rules would find
                // nothing to save or refresh.
                Settings next = model->settings();
                next.learnedMeetingTypeColors = std::move(learned);
                model->setSettings(std::move(next));
                Q_EMIT model->changes();
                model->invalidatePresentationCaches();
            },
    });
    m_daySchedules = std::make_unique<DaySchedules>(*this);
    // The fallback means `m_workspace` is not null, which lets `openCalendarLink` call it without
    // a check.
    m_workspace = collaborators.workspace ? std::move(collaborators.workspace) : std::make_unique<NoBrowserWorkspace>();

    m_scheduler = collaborators.scheduler ? std::move(collaborators.scheduler) : std::make_unique<QtTaskScheduler>();
    m_messages = std::make_unique<ModelMessages>(*m_scheduler);
    connect(m_messages.get(), &ModelMessages::changes, this, &AppModel::changes);
    // The callback is the way back into the model: settings handed to it are published and planned
    // like any other change. `m_settings` still holds its defaults here; the starting values are
    // assigned just below.
    m_settingsPersistence = std::make_unique<SettingsPersistence>(
        collaborators.store ? std::move(collaborators.store) : PreferencesStore::make(), m_arguments, *m_scheduler, m_settings,
        [this](Settings value) { setSettings(std::move(value)); });
    connect(m_settingsPersistence.get(), &SettingsPersistence::changes, this, &AppModel::changes);
    // Views follow the settings through their persistence; made first, this
    // relay reaches them before any view that still listens to the model.
    connect(this, &AppModel::settingsChanged, m_settingsPersistence.get(), &SettingsPersistence::settingsChanged);
    Settings starting = m_settingsPersistence->startingSettings();
    // A check run keeps the starting settings exactly as the persistence object gave them.
    if (!m_checkRun)
        starting.applySimplifiedPreferences();
    // Assigned directly rather than through `setSettings`, because the change steps use parts that
    // do not exist yet, among them the refresh object and the camera poll.
    m_settings = std::move(starting);
    // Decided before the first roles are given, which would make the set-up
    // look done while the welcome still shows.
    m_welcomeDueAtStart = !m_checkRun && needsCalendarSetup();
    m_visible = m_settings.widgetVisible;
    // Takes the settings, so it has to follow the assignment of the starting values above.
    m_geometry = std::make_unique<WidgetGeometry>(m_settings);
    m_layout = std::make_unique<TimelineLayout>(*this);
    connect(m_geometry.get(), &WidgetGeometry::changes, this, &AppModel::changes);

    m_clock = collaborators.clock ? std::move(collaborators.clock) : std::make_unique<SystemClock>();
    m_presentationClock = std::make_unique<PresentationClock>(m_clock->now());
    m_timeTexts = std::make_unique<TimeTexts>(QTimeZone::systemTimeZone());
    m_morningShortcut = std::make_unique<MorningShortcutModel>(*this, *m_scheduler, firstName(collaborators.fullName));
    // Held on the heap so that its address stays fixed: the adaptive features keep a reference to
    // the factories for as long as they live.
    m_features = std::make_unique<ModelFeatureFactories>(std::move(collaborators.features));
    m_morning = std::make_unique<MorningFeatures>(*this, m_features->morningFeature);
    connect(m_morning.get(), &MorningFeatures::changes, this, &AppModel::changes);
    // Takes over the context keyring. The adaptive and agent features below ask this object for
    // it, so they work with the same keys.
    m_meetingContext = std::make_unique<MeetingContextFeatures>(
        *m_features, std::move(collaborators.contextKeyring), m_manualPersistence, m_checkRun);
    m_diagnosticBuild = std::move(collaborators.diagnosticBuild);
    m_preferences = collaborators.preferences ? std::move(collaborators.preferences)
                                              : std::make_unique<PreferenceDomainStore>(PreferenceDomain::standard());
    m_revealFile = std::move(collaborators.revealFile);
    // Must be filled before the adaptive features are made, since they keep a reference to it, and
    // before the agent storage options are built from it.
    m_agents = std::move(collaborators.agents);
    m_adaptiveFeatures = std::make_unique<AdaptiveFeatures>(*this, *m_features, m_meetingContext->keyring(), m_agents, m_checkRun);
    m_agentFeatures = std::make_unique<AgentFeatures>(*this,
        AgentPrepStorage::Options{
            .checkRun = m_checkRun,
            .keyring = m_meetingContext->keyring(),
            .agents = m_agents,
            .timelineContextCache = m_features->timelineContextCache,
            .agentPreparation = m_features->agentPreparation,
            .briefFolder = m_features->briefFolder,
        },
        AgentFeatures::CheckParts{.state = *m_assistantState, .lifecycle = *m_agent, .prepHost = *m_agentHost});
    m_reminders = std::move(collaborators.reminders);
    m_bindings = std::make_unique<CalendarBindings>(
        CalendarBindings::Sources{.settings = [this]() -> const Settings& { return m_settings; },
            .calendars = [this]() -> const std::vector<CalendarInfo>& { return m_calendarState->calendars(); },
            .sourceRevision = [this] { return m_sourceRevision; }},
        std::move(collaborators.classifyCalendar));

    // Made before the calendar connection, which takes it by reference, and before any settings
    // change can occur, since planning one asks whether the background work has started.
    m_refresh = std::make_unique<CalendarRefresh>(*this, *m_scheduler, std::move(collaborators.random));
    connect(m_refresh.get(), &CalendarRefresh::changes, this, &AppModel::changes);
    m_connection = std::make_unique<CalendarConnection>(*this, *m_refresh);
    m_permissionDiagnostics = std::make_unique<CalendarPermissionDiagnostics>(*m_scheduler,
        [this](const std::optional<DiagnosticFailure>& failure) {
            // The brief feature is looked up when a diagnostic arrives, not during construction,
            // so a permission problem may be what first creates it.
            briefFeature().recordDiagnostic(failure, BriefWriter::none, QStringLiteral("connections"), m_clock->now());
        });

    m_camera = std::make_unique<CameraPoll>(*this, *m_scheduler, std::move(collaborators.cameraSource));
    m_joining = std::make_unique<MeetingJoining>(*this,
        collaborators.launcher ? std::move(collaborators.launcher)
                               : std::make_unique<SystemLauncher>(std::make_unique<NoBrowserWorkspace>()));
    m_activation = std::make_unique<EventActivation>(*this, *m_scheduler);
    m_briefEntries = std::make_unique<BriefEntries>(*this);
    m_navigation = std::make_unique<TimelineNavigation>(*this, *m_scheduler);
    m_launchAtLogin = std::make_unique<LaunchAtLogin>(collaborators.loginItem ? std::move(*collaborators.loginItem) : SMAppService::mainApp());
    connect(m_launchAtLogin.get(), &LaunchAtLogin::changes, this, &AppModel::changes);
    m_copyToClipboard = std::move(collaborators.copyToClipboard);
    m_power = std::move(collaborators.power);
    // Made after the other parts, because its observers and timers may call into them, and taken
    // down before them in the destructor for the same reason.
    m_lifecycle = std::make_unique<ModelLifecycle>(*this, *m_scheduler,
        ModelLifecycle::Setup{.observers = std::move(collaborators.observers),
            .screenScale = std::move(collaborators.screenScale),
            .interruptAssistantCalls = std::move(collaborators.interruptAssistantCalls)});

    connect(m_interactionState.get(), &TimelineInteractionState::dayZoomActiveChanged, this, &AppModel::raiseRenderRevision);
    connect(m_interactionState.get(), &TimelineInteractionState::expandedAttendeeIDChanged, this, &AppModel::changes);
    // A morning refresh runs with the access the profiles granted when it started.
    connect(m_assistantState.get(), &AgentFeatureState::agentProfilesChanged, this, [this] {
        // Asks for the existing feature so that a profile change does not create a morning feature
        // merely to cancel it; an idle one is left alone.
        if (MorningBriefControl* morning = m_morning->existingFeature(); morning && morning->busy())
            morning->cancelRefresh(false,
                QStringLiteral("Preparation stopped because connected-source profiles changed. Refresh to use the current access settings."),
                false);
    });
    connect(m_adaptive.get(), &AdaptiveLifecycle::changes, this, &AppModel::changes);
    connect(m_morningShortcut.get(), &MorningShortcutModel::changes, this, &AppModel::changes);
    // A workspace loaded with sync set up before syncs again without asking.
    connect(m_adaptive.get(), &AdaptiveLifecycle::adaptiveWorkspaceChanged, this, [this] {
        const auto& workspace = m_adaptive->adaptiveWorkspace();
        // `sync()` makes the service on first use, so these tests also keep it from being created
        // for a stopped model, for no workspace, or for one with sync turned off.
        if (!m_isStopped && workspace && workspace->syncEnabled)
            m_adaptiveFeatures->sync().workspacePublished(workspace);
    });
    connect(m_preparation.get(), &PreparationLifecycle::changes, this, &AppModel::changes);
    connect(m_timelineContexts.get(), &TimelineContextSummaries::changes, this, &AppModel::changes);
}

// Ends things in a fixed order ahead of the automatic destruction of members: first the hosts
// through which features see the model, then the summary task, then timers and observers. The
// settings persistence is used last, so it must still be alive after the lifecycle has gone.
AppModel::~AppModel()
{
    // The brief feature sees the model gone before anything else ends.
    m_briefHost.reset();
    m_morning->releaseHosts();
    m_adaptiveFeatures->releaseHost();
    // A summary task woken while the parts it reads are torn down ends there.
    m_timelineContexts->cancelTask();
    // Stops the timers and observers first, and writes an edit made just
    // before quitting.
    m_lifecycle.reset();
    // Covers an edit that is still waiting once the lifecycle has ended. The result is dropped, so
    // a failed write at this point is not reported.
    if (m_settingsPersistence->pending())
        std::ignore = m_settingsPersistence->flush();
}

// ---- Process ---------------------------------------------------------------------

bool AppModel::localAgentsAllowed(bool assistantEnabled, const BuildIdentity& build, const QStringList& processArguments)
{
    // The checks run from strongest to weakest. The user's setting can veto everything, then a
    // build that opted in is accepted, then any other build with an identifier is refused.
    if (!assistantEnabled)
        return false;
    if (build.localAgents == true)
        return true;
    if (build.identifier) // a packaged build that did not opt in
        return false;
    // Reached only by a build without an identifier, so the flag cannot switch local agents on in
    // a packaged build that did not opt in.
    return processArguments.contains(QStringLiteral("--local-agent-development"));
}

// ---- Published properties -------------------------------------------------------

template <class T, class U>
bool AppModel::publish(T& field, U&& value, void (AppModel::*changed)())
{
    // The shared write path of the model's own fields. The result tells setters such as
    // `setMoving` whether to go on and record an interaction; the signal may be left out, as it is
    // there.
    m_thread.check();
    return Observable::write(this, field, std::forward<U>(value), changed);
}

// The old value is copied before the write because the change rules compare both. Publishing comes
// first, so each step that follows already reads the new settings from the model.
void AppModel::setSettings(Settings value)
{
    m_thread.check();
    const Settings old = m_settings;
    publish(m_settings, std::move(value), &AppModel::settingsChanged);
    settingsDidChange(old);
}

// Hands the change to the persistence object instead of editing the field, since that object was
// given `setSettings` as its way to write. A direct edit would skip the signal and the planned
// steps.
void AppModel::modifySettings(const std::function<void(Settings&)>& change)
{
    m_settingsPersistence->modifySettings(change);
}

void AppModel::settingsDidChange(const Settings& old)
{
    using SettingsChangeRules::Step;
    // A launch override the user changed is theirs from now on, and saved.
    m_settingsPersistence->releaseLaunchOverrides();

    // The plan is made once, before its first step runs. A step that writes settings again
    // therefore gets a plan of its own and does not alter this list.
    const auto steps = SettingsChangeRules::plan(old, m_settings,
        {.backgroundStarted = m_refresh->backgroundStarted(), .checkRun = m_checkRun});
    // The rules decide the order and this loop keeps it, so a dependency between two steps belongs
    // in the plan, not in the order of the cases below.
    for (const Step step : steps) {
        // There is no default case: a step added to the rules does nothing until it also gets a
        // case here.
        switch (step) {
        case Step::resetPreparationState: m_preparation->resetForCalendarChange(); break;
        case Step::startAssistantPreparation: m_preparation->start(); break;
        case Step::refreshTimelineContexts: m_timelineContexts->refresh(); break;
        case Step::suspendPreparation:
            m_preparation->suspend();
            m_timelineContexts->suspend();
            break;
        case Step::resetBriefRunState: briefFeature().resetRunState(); break;
        case Step::clearMorningName: m_preparation->forgetMorningName(); break;
        case Step::inferMorningName: m_preparation->inferMorningNameIfNeeded(); break;
        case Step::updateBriefReminders: briefFeature().updateReminders(); break;
        case Step::cancelAgentTasks: m_agent->cancelPreparation(); break;
        case Step::resetMorningFeature: m_morning->feature().reset(); break;
        case Step::closeMorningPanelIfOpen:
            // Tested when the step runs, since an earlier step of the same plan may already have
            // closed the panel.
            if (m_morning->panelOpen())
                m_preparation->closePanel();
            break;
        case Step::updateMorningBoundary: m_morningShortcut->update(); break;
        case Step::startBriefFeature: briefFeature().start(); break;
        case Step::stopBriefFeature: briefFeature().stop(); break;
        case Step::invalidatePresentationCaches: invalidatePresentationCaches(); break;
        case Step::refreshTitleColorRefinement: m_titleColors->refresh(); break;
        case Step::scheduleRefreshTask: m_refresh->scheduleDeferredRefresh(); break;
        // The flag chooses between saving at once and waiting for further changes, as the
        // debounced case below does.
        case Step::saveNow: m_settingsPersistence->schedule(false); break;
        case Step::saveDebounced: m_settingsPersistence->schedule(true); break;
        case Step::placementChanged:
            // Window hooks are optional, and calling an empty `std::function` throws, so each use
            // tests the hook first.
            if (m_windowHooks.placementChanged)
                m_windowHooks.placementChanged();
            break;
        case Step::startCameraTimer: m_camera->start(); break;
        }
    }
    // The welcome answered: the automatic preparation it held back looks
    // at the meetings now rather than at the next wake-up.
    if (m_welcomeDueAtStart && !old.onboardingSeen && m_settings.onboardingSeen && !m_isStopped
        && m_briefEntries->meetingBriefsEnabled())
        briefFeature().reconcile();
}

void AppModel::setMoving(bool value)
{
    // Both the start and the end of a move count as an interaction, while setting the same value
    // again does not.
    if (publish(m_moving, value))
        m_navigation->recordInteraction();
}

void AppModel::setVisible(bool value)
{
    publish(m_visible, value, &AppModel::visibleChanged);
    // Saved as well as published, because the constructor takes the initial visibility from this
    // setting. The window hook comes last, when both values agree, and is called even if the value
    // did not change.
    modifySettings([value](Settings& settings) { settings.widgetVisible = value; });
    if (m_windowHooks.visibilityChanged)
        m_windowHooks.visibilityChanged();
}

void AppModel::setHidden(QSet<QString> value)
{
    publish(m_hidden, std::move(value), &AppModel::hiddenChanged);
    // Dropped before the two refreshes below, so that neither can pick up eligible events cached
    // under the previous hidden set.
    invalidatePresentationCaches();
    m_timelineContexts->refresh();
    m_titleColors->refresh();
}

void AppModel::setFocusID(std::optional<QString> value) { publish(m_focusID, std::move(value), &AppModel::focusIDChanged); }

void AppModel::setSelected(QStringList value)
{
    if (publish(m_selected, std::move(value)))
        m_navigation->recordInteraction();
}


void AppModel::setInteractionEvents(std::shared_ptr<const std::vector<Event>> value)
{
    publish(m_interactionEvents, std::move(value));
    // The field is published without a signal of its own, so the raised revision is what shows
    // that the drawing is out of date.
    raiseRenderRevision();
}

void AppModel::setFrozenViewport(std::optional<Viewport> value) { publish(m_frozenViewport, value); }

void AppModel::setStackForegroundIDs(std::map<QString, QString> value)
{
    publish(m_stackForegroundIDs, std::move(value));
    raiseRenderRevision();
}

void AppModel::setPreviewDay(std::optional<Instant> value)
{
    publish(m_previewDay, value);
    // The held layout belongs to the day shown before. It goes before the revision rises, so that
    // a redraw started by the revision lays out the new day.
    m_presentation->dropLayout();
    raiseRenderRevision();
}

void AppModel::setNowReturnCue(qint64 value) { publish(m_nowReturnCue, value, &AppModel::nowReturnCueChanged); }

void AppModel::setBrowsedViewport(std::optional<Viewport> value)
{
    publish(m_browsedViewport, value);
    // A browsed viewport and a preview day are both ways of being away from the live view, so the
    // last interaction is forgotten only when neither is left. Clearing the viewport during a day
    // preview keeps it.
    if (!m_browsedViewport && !m_previewDay)
        m_navigation->forgetInteraction();
    if (m_browsedViewport)
        m_navigation->recordInteraction();
    // While scrolling, the summaries wait for the scroll to end.
    if (m_timelineScrollActive)
        m_timelineContexts->deferRefresh();
    else
        m_timelineContexts->refresh();
}

void AppModel::setIsPreparingForUpdate(bool value) { publish(m_isPreparingForUpdate, value); }

// Marks the drawing as out of date without touching the eligibility revision, so lists that depend
// only on which events are eligible can stay. For changes to the events themselves, use
// `invalidatePresentationCaches`.
void AppModel::raiseRenderRevision()
{
    m_calendarState->setRenderRevision(m_calendarState->renderRevision() + 1);
}

// ---- Slices -----------------------------------------------------------------------

void AppModel::setEvents(std::vector<Event> value)
{
    m_thread.check();
    // The slice takes the new events before the follow-ups run, since `eventsReplaced` reads them
    // back from it.
    m_calendarState->setEvents(std::move(value));
    eventsReplaced();
}

void AppModel::setSharedEvents(std::shared_ptr<const std::vector<Event>> value)
{
    m_thread.check();
    m_calendarState->setSharedEvents(std::move(value));
    eventsReplaced();
}

// The common tail of both event setters. The caches go first, because the preparation, summaries
// and title colours updated afterwards may ask for eligible events.
void AppModel::eventsReplaced()
{
    invalidatePresentationCaches();
    // With no events left there is no meeting for a preparation to belong to. A list that is
    // merely different does not clear it here.
    if (m_calendarState->events().empty())
        m_preparation->clear();
    m_timelineContexts->refresh();
    m_titleColors->refresh();
}

void AppModel::setCalendars(std::vector<CalendarInfo> value)
{
    m_thread.check();
    m_calendarState->setCalendars(std::move(value));
    // Eligibility is worked out from the calendars as well as the events, so the cached results
    // are stale even though no event changed.
    invalidatePresentationCaches();
    m_titleColors->refresh();
}

// ---- Time ---------------------------------------------------------------------------

void AppModel::setPresentationDate(Instant date)
{
    m_thread.check();
    // An unchanged date sends nothing, so repeated ticks with the same time cause no redraw. A
    // real change is signalled by the presentation clock and not by the model.
    if (date == m_presentationClock->currentDate())
        return;
    m_presentationClock->set(date);
    Q_EMIT m_presentationClock->changes();
}

void AppModel::systemTimeZoneChanged(std::optional<QTimeZone> zone)
{
    m_thread.check();
    // Without a zone from the caller the system's is read again, since the one held may be what
    // has just changed.
    QTimeZone next = zone.value_or(QTimeZone::systemTimeZone());
    if (next == m_timeTexts->zone())
        return;
    // The old object is destroyed here, so a reference to it must not be kept across a zone
    // change.
    m_timeTexts = std::make_unique<TimeTexts>(std::move(next));
    // Day boundaries and every text moved.
    invalidatePresentationCaches();
}

QString AppModel::timeText(Instant instant, bool dated) const
{
    return m_timeTexts->text(instant, dated);
}

Instant AppModel::interactionDate() const
{
    // While the viewport is frozen, the time noted for the interaction stands in for the clock, so
    // positions worked out from it do not drift. Both values are needed; without either, current
    // time is used.
    if (m_frozenViewport && m_interactionNow)
        return *m_interactionNow;
    return currentDate();
}

bool AppModel::lowBattery() const
{
    // Without a power source the answer is false, the same as for a battery that is not low.
    return m_power && m_power->lowBattery();
}

void AppModel::setTimelineScrollActive(bool active)
{
    m_thread.check();
    if (m_timelineScrollActive == active)
        return;
    // Ending the scroll here does not bring the held-back summaries up to date;
    // `flushDeferredTimelineContexts` does both.
    m_timelineScrollActive = active;
    m_navigation->recordInteraction();
}

// ---- Calendar sources ----------------------------------------------------------------------

GoogleCalendarProvider& AppModel::google()
{
    m_thread.check();
    if (m_google)
        return *m_google;
    // The build's client, none in the start-up check.
    m_google = m_features->google ? m_features->google()
                                 : std::make_unique<GoogleCalendarProvider>(GoogleProviderSetup{
                                       .bundledCredentials = m_checkRun ? std::nullopt : GoogleCredentials::bundled()});
    // Read at each call, so newly confirmed groups count without telling the provider. Once the
    // model is gone the answer is an empty list.
    m_google->confirmedGroups = [model = QPointer<AppModel>(this)] {
        if (!model)
            return std::vector<QString>{};
        const QStringList& confirmed = model->settings().confirmedMailingListEmails;
        return std::vector<QString>(confirmed.begin(), confirmed.end());
    };
    // The provider tells once per episode; the sentence is its own.
    m_google->onKeyringProblem = [model = QPointer<AppModel>(this)](const GoogleError& error) {
        if (model && !model->isStopped())
            model->m_refresh->noteKeyringProblem(error.localizedDescription());
    };
    return *m_google;
}

// The setting is read on every call, so the result can differ after the user changes the source;
// ask again rather than keep the reference. The provider given to the constructor must not be null
// when a source other than Google is chosen.
CalendarProvider& AppModel::calendarProvider()
{
    m_thread.check();
    if (m_settings.calendarSource == CalendarSourceName::google)
        return google();
    return *m_appleProvider;
}

// ---- Eligible events ---------------------------------------------------------------------------

std::vector<Event> AppModel::eligibleEvents(bool includeDeclined) const
{
    // Computed afresh on each call from the current events, calendars, settings and hidden set.
    // The overload without arguments goes through the presentation state instead and is the one
    // for frequent reads.
    return EligibleEventsCache::presented(
        m_calendarState->events(), m_calendarState->calendars(), m_settings, m_hidden, includeDeclined);
}

const std::vector<Event>& AppModel::eligibleEvents()
{
    m_thread.check();
    return m_presentation->eligibleEvents();
}

void AppModel::invalidatePresentationCaches()
{
    m_thread.check();
    // Raises both counters: eligibility for results built on the set of events, render for what is
    // drawn. They change together here because a different set of events also has to be drawn
    // again.
    m_calendarState->setEligibilityRevision(m_calendarState->eligibilityRevision() + 1);
    m_calendarState->setRenderRevision(m_calendarState->renderRevision() + 1);
    m_presentation->invalidate();
    m_titleColors->clearCache();
    m_morningShortcut->forgetProfileGreeting();
}

// ---- Viewport and texts -------------------------------------------------------------------------

// ---- Day summaries and schedule texts ----------------------------------------------------------

// ---- Opening events ------------------------------------------------------------------------------

std::optional<Event> AppModel::currentVersion(const Event& event)
{
    for (const Event& current : eligibleEvents()) {
        // Matches by id alone, so the event returned may have a new title or time. It is a copy
        // and stays valid when the cached list is replaced.
        if (current.id == event.id)
            return current;
    }
    return std::nullopt;
}

bool AppModel::openPrep(const Event& event)
{
    m_thread.check();
    // A stopped model is treated like a missing event. From here on the current version is used
    // and not the caller's copy, which may have been made before the last refresh. The method
    // returns true on each path, including the one that only shows a message.
    const std::optional<Event> current = m_isStopped ? std::nullopt : currentVersion(event);
    if (!current) {
        m_messages->setAction(QStringLiteral("Event changed. Open its updated details."));
        return true;
    }
    if (m_settings.preparationEnabled())
        m_briefEntries->prepare(*current, false, false, false);
    else
        m_activation->select({current->id});
    return true;
}

void AppModel::openCalendarLink(const Event& event)
{
    m_thread.check();
    // A stale copy opens nothing: unlike the other actions it is not found
    // again by id.
    const auto& eligible = eligibleEvents();
    if (std::find(eligible.begin(), eligible.end(), event) == eligible.end())
        return;
    if (!event.calendarURL || !CalendarLink::isGoogleCalendarPage(*event.calendarURL))
        return;
    // Tested after the guards above, so the demo message appears only for a link that would
    // otherwise have opened.
    if (demo()) {
        m_messages->setAction(QStringLiteral("Demo: simulated calendar link"));
        return;
    }
    (void)m_workspace->open(event.calendarURL->url());
}

QString AppModel::tileTitle(const Event& event) const
{
    if (m_settings.showCalendarNames) {
        for (const CalendarInfo& calendar : m_calendarState->calendars()) {
            if (calendar.id == event.calendarID)
                return calendar.title;
        }
    }
    // Also used with calendar names switched on when the event's calendar is not in the list.
    return event.title;
}

Viewport AppModel::liveViewport() const
{
    const Instant now = currentDate();
    // Day mode wins over the morning shortcut. The end is kept at least one past the start, so a
    // start and end both set to 9 give 9 to 10 rather than an empty range.
    if (m_settings.dayMode)
        return Viewport::day(now, int(m_settings.workStart), int(std::max(m_settings.workEnd, m_settings.workStart + 1)), timeZone());
    if (m_morningShortcut->visible())
        return Viewport::near(now, int(m_settings.horizon));

    // Now sits (24 − inset) points into the plot, never more than a quarter
    // of the way along however narrow the widget. A horizon of 0 (a
    // hand-edited settings file) still spans a minute.
    const double span = std::max(double(m_settings.horizon) * 60, 60.0);
    // With a width of 400, an inset of 12 and a horizon of 60, the plot is 376 points and the lead
    // 12 / 376, about 0.032. Of the 3600 seconds shown, about 115 lie before now.
    const double inset = m_geometry->timelineHorizontalInset();
    // The floor of 1 avoids dividing by zero or by a negative width: a width of 20 with an inset
    // of 12 would otherwise give -4.
    const double plot = std::max(m_geometry->widgetWidth() - 2 * inset, 1.0);
    // An inset of 24 or more makes the lead 0, which puts now at the plot's left edge instead of
    // outside it.
    const double lead = std::max(24 - inset, 0.0) / plot;
    const Instant start = now - span * std::min(lead, 0.25);
    return Viewport{.start = start, .end = start + span};
}

// A frozen viewport comes first, so what is on screen holds still even if the browsed range or the
// clock moves on. The browsed range then wins over the live one.
Viewport AppModel::viewport() const
{
    if (m_frozenViewport)
        return *m_frozenViewport;
    if (m_browsedViewport)
        return *m_browsedViewport;
    return liveViewport();
}

// ---- Feature objects -----------------------------------------------------------------------------------

BriefFeatureControl& AppModel::briefFeature()
{
    m_thread.check();
    if (!m_briefFeature) {
        if (m_features->briefFeature) {
            // The start-up check keeps its diagnostics in memory.
            std::optional<QString> diagnostics =
                m_checkRun ? std::nullopt : std::optional(AppStorageNamespace::logsPath());
            m_briefFeature = m_features->briefFeature(std::move(diagnostics));
        } else {
            // The feature is given only a weak pointer to its host, so it cannot keep the host
            // alive past the model's destructor.
            m_briefFeature = std::make_unique<BriefFeature>(briefHost());
        }
    }
    return *m_briefFeature;
}

// The model keeps the owning pointer and hands out weak ones, which is why resetting it is enough
// to end access. Making the host also makes the adaptive workspace reader it is given.
std::weak_ptr<BriefFeatureHost> AppModel::briefHost()
{
    m_thread.check();
    if (!m_briefHost)
        m_briefHost = std::make_shared<ModelBriefHost>(*this,
            ModelBriefHost::Services{.preferences = *m_preferences, .workspaces = m_adaptiveFeatures->workspaces(), .revealFile = m_revealFile});
    return m_briefHost;
}

const std::vector<ContextProfile>& AppModel::agentProfiles()
{
    m_thread.check();
    // Read again while none are held: a profile reviewed since counts at once.
    // What a check found in an earlier session is not trusted in this one.
    if (!m_agentProfiles || m_agentProfiles->empty()) {
        std::vector<ContextProfile> profiles = m_agents.profiles ? m_agents.profiles() : std::vector<ContextProfile>();
        for (ContextProfile& profile : profiles) {
            profile.checkedAt.reset();
            profile.readiness = ContextReadiness::notConfigured;
        }
        // Stored only after the earlier check results have been cleared in the local copy, so no
        // caller sees them. An empty list is stored too, and leads to another read on the next
        // call.
        m_agentProfiles = std::move(profiles);
    }
    return *m_agentProfiles;
}

MeetingIntelligence& AppModel::intelligence()
{
    m_thread.check();
    // A supplied factory wins even in a check run. Without one, a check run gets the synthetic
    // intelligence and does not reach the on-device model.
    if (!m_intelligence) {
        if (m_features->intelligence)
            m_intelligence = m_features->intelligence();
        else if (m_checkRun)
            m_intelligence = std::make_unique<SyntheticMeetingIntelligence>();
        else
            m_intelligence = std::make_unique<NativeMeetingIntelligence>(OnDeviceAccess::of(m_agents));
    }
    return *m_intelligence;
}

std::optional<QString> AppModel::prepMenuTitle(const Event& event) const
{
    if (!m_settings.preparationEnabled())
        return std::nullopt;
    return m_agent->prepMenuTitle(event);
}

QCoro::Task<Result<void, PrepCacheError>> AppModel::enablePrivateCache(std::stop_token stop)
{
    m_thread.check();
    // Tested before the stopped state, so a cancelled call reports cancellation even on a stopped
    // model. A stopped model otherwise reports success without sealing anything.
    if (stop.stop_requested())
        co_return Failure{PrepCacheError::cancelled()};
    if (m_isStopped)
        co_return Success{};
    // A model gone meanwhile is left alone.
    const QPointer<AppModel> self(this);
    auto sealing = m_agentFeatures->storage().persistSessionValues(stop);
    auto sealed = co_await std::move(sealing);
    // A failure goes back unchanged, and the status text and summaries stay as they were.
    if (!sealed)
        co_return sealed;
    // A stop that arrives during the sealing reports cancellation although the values have been
    // sealed by then; the status is not updated in that case.
    if (stop.stop_requested())
        co_return Failure{PrepCacheError::cancelled()};
    // The model may have been destroyed or stopped while this waited, so only `self` is used from
    // here. The call still succeeds, because the sealing itself did.
    if (self && !self->m_isStopped) {
        self->m_preparation->setPrivateCacheStatus(QStringLiteral("Encrypted cache enabled"));
        // The refresh starts a task whatever else changed, to fill the cache.
        self->m_timelineContexts->clearSignature();
        self->m_timelineContexts->refresh();
    }
    co_return Success{};
}



bool AppModel::copyMarkdown(const QString& markdown)
{
    m_thread.check();
    // A supplied function replaces the system clipboard and gets the Markdown text alone, without
    // the separate formats set below.
    if (m_copyToClipboard) {
        m_copyToClipboard(markdown);
        return true;
    }
    // The clipboard belongs to the GUI application. A core-only application, or none at all, fails
    // this cast, and the caller learns that nothing was copied.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // Plain text for every reader, Markdown for those that take it.
    auto data = std::make_unique<QMimeData>();
    data->setText(markdown);
    data->setData(QStringLiteral("text/markdown"), markdown.toUtf8());
    // The clipboard takes ownership of the data, hence the release.
    QGuiApplication::clipboard()->setMimeData(data.release());
    return true;
}

void AppModel::closePreparationSurfaces()
{
    m_thread.check();
    m_morning->setPanelOpen(false);
    m_titleColors->refiner().stop();
    m_morningShortcut->cancelTimer();
    m_morningShortcut->setVisible(false);
}

// ---- Timeline context line ---------------------------------------------------------------------


void AppModel::flushDeferredTimelineContexts()
{
    // Cleared before the flush, because `setBrowsedViewport` goes on deferring summaries for as
    // long as the flag is set.
    setTimelineScrollActive(false);
    m_timelineContexts->flushDeferred();
}

bool AppModel::localAgentsAllowed() const
{
    // Uses the arguments of the real process, not the list given to the model, so the development
    // flag has to be on the actual command line.
    return localAgentsAllowed(m_settings.assistantEnabled, BuildIdentity::compiled(), processArguments());
}

bool AppModel::needsCalendarSetup() const
{
    if (m_settings.onboardingSeen)
        return false;
    // Without saved settings this counts as a first start, whatever roles the defaults contain.
    if (!m_settingsPersistence->hadSavedSettings())
        return true;
    // Saved settings from before the welcome was seen count as set up once some calendar has the
    // meeting role. With no roles at all this is true, and set-up is needed.
    return std::none_of(m_settings.roles.begin(), m_settings.roles.end(),
        [](const auto& entry) { return entry.second == CalendarRole::meeting; });
}

bool AppModel::calendarSetupComplete()
{
    m_thread.check();
    if (calendarProvider().permission() != CalendarPermission::fullAccess)
        return false;
    // Permission alone is not enough: a read must have succeeded, with no refresh failure
    // outstanding.
    if (!m_calendarState->lastRead() || m_refresh->refreshFailures() != 0)
        return false;
    // Goes through the calendars present now, so a meeting role saved for a calendar that has
    // since disappeared does not count. `needsCalendarSetup` looks at the saved roles alone.
    return std::any_of(m_calendarState->calendars().begin(), m_calendarState->calendars().end(), [this](const CalendarInfo& calendar) {
        const auto role = m_settings.roles.find(calendar.id);
        return role != m_settings.roles.end() && role->second == CalendarRole::meeting;
    });
}

// ---- Calendar refresh ---------------------------------------------------------------------------------------

// ---- Lifecycle --------------------------------------------------------------------------

bool AppModel::backgroundStarted() const { return m_refresh->backgroundStarted(); }

void AppModel::submitEdit(const QString& key, PersistenceOperation operation, std::function<void()> onRefused)
{
    m_thread.check();
    // The key and operation are handed to the barrier, which refuses them while an update or quit
    // is being prepared. A refused operation is not queued for later.
    auto admitted = m_manualPersistence.submit(key, std::move(operation));
    if (!admitted) {
        m_messages->setAction(QStringLiteral(
            "An update or quit is being prepared. Your edit was not submitted; retry when it finishes."));
        // Called before this method returns, and only on refusal, so the caller can restore what
        // it showed. Admission does not mean the save has finished.
        if (onRefused)
            onRefused();
    }
    // An admitted save runs on; a failure stays with the barrier, and the
    // next preparation for an update or quit reports it.
}

QSet<QString> AppModel::enabledCalendarIDs() const
{
    QSet<QString> ids;
    for (const auto& [id, role] : m_settings.roles) {
        // Only calendars with a saved role are considered; one that has just appeared and has no
        // role yet is not included.
        if (role != CalendarRole::disabled)
            ids.insert(id);
    }
    return ids;
}

QCoro::Task<CalendarResult<std::vector<Event>>> AppModel::revalidateEvents(Instant from, Instant to)
{
    m_thread.check();
    const QPointer<AppModel> self(this);
    // The revision and the enabled calendars are noted before the read, so that the answer can be
    // matched against them once the wait is over.
    const qint64 revision = m_sourceRevision;
    const QSet<QString> ids = enabledCalendarIDs();
    CalendarProvider& source = calendarProvider();
    // No co_await inside a conditional expression: GCC 12 destroys the
    // awaited result too early there.
    std::optional<CalendarResult<CalendarReadResult>> outcome;
    // A provider that can read asynchronously is given the enabled ids and leaves the thread free.
    // Any other is read directly and blocks until it returns.
    if (auto* asynchronous = dynamic_cast<AsyncCalendarReading*>(&source)) {
        // An empty stop token never asks for a stop, so this read runs to its end; an outdated
        // answer is discarded below instead.
        auto reading = asynchronous->read(from, to, ids, std::stop_token());
        outcome.emplace(co_await std::move(reading));
    } else {
        outcome.emplace(source.read(from, to));
    }
    CalendarResult<CalendarReadResult>& read = *outcome;
    // Returned before the model is looked at, so a read error is reported as itself even if the
    // model has gone meanwhile.
    if (!read)
        co_return Failure{read.error()};
    // The null test has to come first, as the others go through the model. If the user disables a
    // calendar during the read, the ids no longer match and the caller gets a cancellation instead
    // of events from the old selection.
    if (!self || self->m_isStopped || self->m_sourceRevision != revision || self->enabledCalendarIDs() != ids)
        co_return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::cancelled}};
    std::vector<Event> kept;
    for (Event& event : read->events) {
        // Needed because the direct read takes no ids and may return events of calendars that are
        // not enabled.
        if (ids.contains(event.calendarID))
            kept.push_back(std::move(event));
    }
    co_return kept;
}

// ---- Interaction ---------------------------------------------------------------------------------------------

// ---- Joining, selection and hover ------------------------------------------------------------

void AppModel::copyMeetingLink(const QUrl& url)
{
    m_thread.check();
    // An address that is not a known meeting link is ignored without a message, and the clipboard
    // keeps its contents.
    if (!LinkResolver::recognized(url))
        return;
    // Keeps percent-encoding, so reserved or non-ASCII characters in the link survive pasting
    // elsewhere.
    const QString text = url.toString(QUrl::FullyEncoded);
    if (m_copyToClipboard)
        m_copyToClipboard(text);
    else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::clipboard()->setText(text);
    else
        return; // no clipboard to write to
    m_messages->setAction(QStringLiteral("Meeting link copied"));
}

// ---- Navigation ---------------------------------------------------------------------------------

void AppModel::setTimelinePointerActive(bool active)
{
    m_thread.check();
    if (active == m_timelinePointerActive)
        return;
    // The pointer's arrival and its departure each count as one interaction; repeated reports of
    // the same state are stopped above.
    m_timelinePointerActive = active;
    m_navigation->recordInteraction();
}

bool AppModel::isShowingLastKnownEvents() const
{
    // An old schedule without events does not count, since there is nothing on screen that could
    // be out of date.
    return m_daySchedules->showsLastKnownSchedule() && !m_calendarState->events().empty();
}

} // namespace tarnwick
