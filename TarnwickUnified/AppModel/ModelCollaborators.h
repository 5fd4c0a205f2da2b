#pragma once

#include "AppModel/CalendarBindings.h"
#include "AppModel/SettingsStore.h"
#include "AppModel/TaskScheduler.h"
#include "AssistantRuntimes/AgentServices.h"
#include "Briefs/BriefDiagnosticRecord.h"
#include "DomainModel/CalendarInfo.h"
#include "DomainModel/Clock.h"
#include "DomainModel/MeetingContextDomain.h"
#include "DomainModel/Settings.h"
#include "MeetingBriefs/PreferenceStore.h"
#include "MeetingJoin/CameraActivitySource.h"
#include "MeetingJoin/MeetingLauncher.h"
#include "Platform/BrowserWorkspace.h"
#include "Platform/PowerSource.h"
#include "Platform/SMAppService.h"
#include "Platform/SystemObservers.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class AgentPreparing;
class BriefFeatureControl;
class BriefReminderCenter;
class GoogleCalendarProvider;
class KeychainReading;
class ManualPersistenceBarrier;
class MeetingContextController;
class MeetingIntelligence;
class MorningBriefControl;
class OnDevicePrepIntelligence;
class PrepHistoryStore;
class PrepSyncAccountSetup;
class PrepSyncContainer;
class TimelineContextCaching;

// Factories of the feature objects the model makes on first use and owns
// from then on; each is handed what it needs, never the model. None: the
// model's own in-memory or native object.
struct ModelFeatureFactories {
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

// What the shell and the tests hand the app model; everything but the
// calendar-store source (passed beside it) is optional.
struct ModelCollaborators {
    using ContextClassifier = CalendarBindings::Classifier;

    QStringList arguments;                  // the process arguments, for the launch options
    std::unique_ptr<SettingsStore> store;   // none: the standard preferences
    std::unique_ptr<Clock> clock;           // none: the system clock
    std::optional<QString> fullName;        // the account's full name, for the greeting
    std::unique_ptr<TaskScheduler> scheduler; // none: the Qt event loop
    ModelFeatureFactories features;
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

} // namespace tarnwick
