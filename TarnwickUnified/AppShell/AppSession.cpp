#include "AppShell/AppSession.h"
#include "AppModel/ModelCollaborators.h"

#include "AppModel/DomainProfilePreferences.h"
#include "AppModel/DomainUsagePreferences.h"
#include "AppModel/PreferenceSyncAccount.h"
#include "AdaptiveStorage/WebDavSyncContainer.h"
#include "AssistantRuntimes/ContextProfileStore.h"
#include "AppShell/BundleInfo.h"

#include "Platform/DesktopFileManager.h"
#include "Platform/NativeSystemObservers.h"
#include "CalendarSources/Desktop/EventKitProvider.h"
#include "Platform/NativeBrowserWorkspace.h"
#include "Platform/NativeCameraActivitySource.h"
#include "Platform/NativeKeychainReader.h"
#include "Platform/NativeBriefReminderCenter.h"
#include "Platform/LogindSleepWakeSource.h"
#include "Platform/NativePowerSource.h"
#include "Platform/NetworkReachabilitySource.h"
#include "Platform/RealtimeAlarm.h"
#include "Platform/SignalNotificationSource.h"
#include "Platform/SystemLauncher.h"

#include <QDBusConnection>
#include <QGuiApplication>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace tarnwick {

std::optional<QString> AppSession::accountFullName()
{
    // The GECOS field: the full name, then comma-separated extras.
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry || !entry->pw_gecos)
        return std::nullopt;
    const QString name = QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

AgentServices AppSession::agentServices(const QStringList& arguments, AgentProcessGroups* groups)
{
    AgentServices services{.groups = groups,
        .profiles = [] {
            ContextProfileStore store(std::make_unique<DomainProfilePreferences>(PreferenceDomain::standard()));
            return store.load().profiles;
        },
        .saveProfiles = [](const std::vector<ContextProfile>& profiles) {
            ContextProfileStore store(std::make_unique<DomainProfilePreferences>(PreferenceDomain::standard()));
            return store.save(profiles).written;
        }};
    if (auto guard = LiveAssistantCallGuard::make(arguments)) {
        services.callGuard = std::move(*guard);
        // A call another live process still runs stays its own to finish.
        services.usage = std::make_shared<AssistantUsageStore>(
            std::make_unique<DomainUsagePreferences>(PreferenceDomain::standard()), Instant::now, QTimeZone::systemTimeZone,
            [guard = std::weak_ptr(services.callGuard)] {
                const auto live = guard.lock();
                return live && live->othersAlive();
            });
    }
    return services;
}

namespace {

// The user's WebDAV folder as the sync account, in a build with the engine.
ModelFeatureFactories::SyncAccount webDavSyncAccount(bool performanceRun)
{
#if PELLMOOR_WEBDAV_SYNC
    // A measured run touches no keyring and no server.
    if (performanceRun)
        return {};
    auto container = std::make_shared<WebDavSyncContainer>(WebDavSyncContainer::Services{
        .secrets = std::make_shared<SyncSecrets>(std::make_shared<NativeKeychainReader>()),
        .preferences = std::make_shared<PreferenceSyncAccount>(PreferenceDomain::standard()),
        .sleepWake = std::make_unique<LogindSleepWakeSource>(),
        .network = std::make_unique<NetworkReachabilitySource>(),
        .schedule = {},
    });
    return {container, container};
#else
    static_cast<void>(performanceRun);
    return {};
#endif
}

} // namespace

AppSession::AppSession(const QStringList& arguments, const ModelFactory& makeModel, AgentProcessGroups* agentGroups)
{
    if (makeModel) {
        m_model = makeModel();
        return;
    }
    const bool performanceRun = std::any_of(arguments.begin(), arguments.end(),
        [](const QString& argument) { return argument.startsWith(QLatin1String("--performance-")); });
    AgentServices agents = agentServices(arguments, agentGroups);
    m_assistantCalls = agents.callGuard;
    m_assistantUsage = agents.usage;
    auto provider = std::make_unique<EventKitProvider>();
    EventKitProvider* store = provider.get(); // owned by the model, which outlives its observers
    // The packaged start-up check makes a model of its own; this one never is.
    constexpr bool checkRun = false;
    m_model = std::make_unique<AppModel>(std::move(provider),
        ModelCollaborators{
            .arguments = arguments,
            .fullName = performanceRun ? std::nullopt : accountFullName(),
            .features = {.adaptiveSyncAccount = [performanceRun] { return webDavSyncAccount(performanceRun); }},
            .checkRun = checkRun,
            .observers = nativeSystemObservers(SignalNotificationSource::of(store, &EventKitProvider::storeChanged),
                qobject_cast<QGuiApplication*>(QCoreApplication::instance()), checkRun),
            .cameraSource = std::make_unique<NativeCameraActivitySource>(),
            .power = std::make_unique<NativePowerSource>(),
            .launcher = std::make_unique<SystemLauncher>(std::make_unique<NativeBrowserWorkspace>()),
            .interruptAssistantCalls =
                [guard = m_assistantCalls.get()] {
                    if (guard)
                        guard->interruptActiveCalls();
                },
            .workspace = std::make_unique<NativeBrowserWorkspace>(),
            .contextKeyring = std::make_shared<NativeKeychainReader>(),
            .diagnosticBuild = BundleInfo::diagnosticBuild(),
            .revealFile = [files = std::make_shared<DesktopFileManager>()](const QString& path) { files->reveal(path); },
            .agents = std::move(agents),
            .reminders = std::make_shared<NativeBriefReminderCenter>(QDBusConnection::sessionBus(),
                std::make_unique<RealtimeAlarm>(), NativeBriefReminderCenter::pdfFolder()),
        });
    // The desktop store is reached in the background from here, while the
    // windows are made: the first read waits for it.
    if (m_model->settings().calendarSource != CalendarSourceName::google)
        store->permission();
}

} // namespace tarnwick
