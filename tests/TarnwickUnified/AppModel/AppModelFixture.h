#pragma once

#include "AppModel/AppModel.h"
#include "AppModel/ModelCollaborators.h"
#include "Platform/ManualSystemObservers.h"
#include "MeetingJoin/FakeLauncher.h"
#include "CalendarSources/Google/GoogleCalendarProvider.h"
#include "CalendarSources/Google/NativeGoogleHTTP.h"
#include "AdaptiveStorage/EphemeralAdaptiveKeys.h"
#include "AdaptiveStorage/PrepHistoryStore.h"
#include "TestSupport/RecordingBriefFeature.h"
#include "Briefs/MemoryMorningBriefFeature.h"
#include "ContextStore/NativeMeetingContextController.h"
#include "ContextStore/NativeMeetingContextStore.h"

#include "TarnwickUnified/CalendarSources/Google/FakeGoogle.h"
#include "TarnwickUnified/CalendarSources/Google/GoogleReadingFixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <coroutine>
#include <memory>
#include <stop_token>
#include <vector>

namespace tarnwick::testing {

// Suspends a coroutine until the test resumes it.
struct HeldResume {
    std::vector<std::coroutine_handle<>>* held;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { held->push_back(handle); }
    void await_resume() const noexcept {}
};

// A calendar source whose permission and read result the test sets.
class FakeCalendarSource final : public CalendarProvider {
public:
    ~FakeCalendarSource() override { settle(); }
    QString permission() override { return permissionState; }
    bool accessPending() override { return reaching; }
    // Waits while the source is being reached, until `settle`.
    QCoro::Task<void> accessSettled() override
    {
        if (reaching)
            co_await HeldResume{&settling};
    }
    // Ends the reach: every wait for it resumes.
    void settle()
    {
        reaching = false;
        for (auto handle : std::exchange(settling, {}))
            handle.resume();
    }
    QCoro::Task<CalendarResult<void>> connect() override { co_return Success{}; }
    CalendarResult<CalendarReadResult> read(Instant from, Instant to) override
    {
        ++reads;
        lastRange = {from, to};
        if (failure)
            return Failure{*failure};
        return result;
    }

    QString permissionState = CalendarPermission::notDetermined;
    bool reaching = false; // being reached, as the desktop store at start
    std::vector<std::coroutine_handle<>> settling;
    CalendarReadResult result;
    std::optional<CalendarSourceError> failure;
    int reads = 0;
    std::pair<Instant, Instant> lastRange;
};

// An asynchronous source whose reads wait until the test completes them, in
// any order, each with the result set at that moment.
class HeldAsyncSource final : public AsyncCalendarReading {
public:
    QString permission() override { return permissionState; }
    // Waits like a read; then grants access unless `refuseWith` is set.
    QCoro::Task<CalendarResult<void>> connect() override
    {
        co_await HeldResume{&held};
        if (refuseWith) {
            permissionState = *refuseWith;
            co_return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::accessRefused}};
        }
        permissionState = CalendarPermission::fullAccess;
        co_return Success{};
    }
    CalendarResult<CalendarReadResult> read(Instant, Instant) override { return result; }
    void fetchFromServersAtNextRead() override { fetchAsked = true; }
    void observeOpening(std::function<void(int calendars)> observer) override { opening = std::move(observer); }
    std::function<void(int calendars)> opening;
    QCoro::Task<CalendarResult<CalendarReadResult>> read(
        Instant, Instant, QSet<QString> calendarIDs, std::stop_token stop) override
    {
        requestedIDs.push_back(calendarIDs);
        fetchesAsked.push_back(std::exchange(fetchAsked, false));
        co_await HeldResume{&held};
        if (stop.stop_requested())
            co_return Failure{CalendarSourceError{.code = CalendarSourceErrorCode::cancelled}};
        if (failure)
            co_return Failure{*failure};
        // A copy: QCoro moves from any lvalue handed to co_return.
        CalendarResult<CalendarReadResult> copy = result;
        co_return copy;
    }
    // Unchanged, without events, when the result set then has the revision
    // the caller holds.
    QCoro::Task<CalendarResult<CalendarReadResult>> readChanges(
        Instant from, Instant to, QSet<QString> calendarIDs, QByteArray held, std::stop_token stop) override
    {
        heldRevisions.push_back(held);
        CalendarResult<CalendarReadResult> read
            = co_await this->read(from, to, std::move(calendarIDs), std::move(stop));
        if (read && read->revision && *read->revision == held) {
            read->events.clear();
            read->unchanged = true;
        }
        co_return read;
    }
    // Completes the oldest waiting read.
    void completeNext()
    {
        auto handle = held.front();
        held.erase(held.begin());
        handle.resume();
    }
    // Lets every waiting read run out, so that no coroutine frame is left;
    // the model that asked is gone by then and takes no result.
    ~HeldAsyncSource() override
    {
        while (!held.empty())
            completeNext();
    }

    QString permissionState = CalendarPermission::fullAccess;
    CalendarReadResult result;
    std::optional<CalendarSourceError> failure;
    std::optional<QString> refuseWith;
    std::vector<QSet<QString>> requestedIDs;
    // Whether each read was asked to fetch from the servers first.
    std::vector<bool> fetchesAsked;
    bool fetchAsked = false;
    // The revision each read by readChanges was handed.
    std::vector<QByteArray> heldRevisions;
    std::vector<std::coroutine_handle<>> held;
};

// A keyring in memory that refuses writes while locked.
class LockableVault final : public GoogleCredentialStore {
public:
    std::optional<QByteArray> bytes;
    bool locked = false;

    Result<std::optional<QByteArray>, GoogleFailure> load() override { return bytes; }
    Result<void, GoogleFailure> save(const QByteArray& data) override
    {
        if (locked)
            return Failure{GoogleFailure::keychain};
        bytes = data;
        return Success{};
    }
    Result<void, GoogleFailure> remove() override
    {
        bytes.reset();
        return Success{};
    }
    Result<std::optional<QByteArray>, GoogleFailure> loadAllowingInteraction() override { return load(); }
    Result<void, GoogleFailure> saveAllowingInteraction(const QByteArray& data) override { return save(data); }
};

// Records the links the model asked the desktop to open.
class RecordingWorkspace final : public BrowserWorkspace {
public:
    explicit RecordingWorkspace(std::vector<QUrl>& opened) : m_opened(opened) {}
    bool open(const QUrl& url) override
    {
        m_opened.push_back(url);
        return true;
    }

private:
    std::vector<QUrl>& m_opened;
};

class MutableClock final : public Clock {
public:
    explicit MutableClock(Instant date) : date(date) {}
    Instant now() const override { return date; }
    Instant date;
};

// The model's own controller over a store in memory whose keys, in memory
// too, live exactly as long as the store.
inline std::unique_ptr<MeetingContextController> memoryMeetingContext(std::optional<QString>, ManualPersistenceBarrier& persistence)
{
    struct KeyedStore {
        EphemeralAdaptiveKeys keys;
        NativeMeetingContextStore store{std::nullopt, keys};
    };
    auto keyed = std::make_shared<KeyedStore>();
    std::shared_ptr<MeetingContextRepository> store(keyed, &keyed->store);
    return std::make_unique<NativeMeetingContextController>(std::move(store), persistence, std::nullopt);
}

// A model over in-memory collaborators whose handles the test keeps.
struct ModelParts {
    Settings stored;
    bool hasSaved = true;
    QStringList arguments;
    bool checkRun = false;
    std::optional<QString> fullName;
    ModelCollaborators::ContextClassifier classifier;
    bool asynchronousSource = false;
    // The Google account's stored sign-in; none: not connected.
    std::optional<GoogleCredentials> googleSignIn;
    // none: settings in memory, seen through `m_store`.
    std::unique_ptr<SettingsStore> store;
    double screenScale = 2.0;
    // Unset factories: the model's own objects, but for the brief feature,
    // whose diagnostics stay in memory, the meeting context, kept in memory
    // unless `ownMeetingContext`, and the morning brief, a counting stand-in
    // unless `ownMorningFeature`.
    ModelFeatureFactories features;
    // The model's own context store at the user's location, with the keys of
    // `contextKeyring`; it opens its file only on its first operation.
    bool ownMeetingContext = false;
    bool ownMorningFeature = false;
    std::shared_ptr<KeychainReading> contextKeyring;
    // The notification centre for meeting reminders; none: no reminders.
    std::shared_ptr<BriefReminderCenter> reminders;
    // The agents' shared services; none: no agent can start.
    AgentServices agents;
};

// The in-memory system sources a model of the fixture listens to.
struct ObservedSystem {
    ManualNotificationSource calendarStore;
    ManualNotificationSource clockSet;
    ManualNotificationSource timeZone;
    ManualNotificationSource activation;
    ManualSleepWakeSource sleepWake;
    ManualNetworkPathSource network;
};

// Hand a source to the model while the test keeps the original.
class ForwardingNotification final : public SystemNotificationSource {
public:
    explicit ForwardingNotification(SystemNotificationSource& to) : m_to(to) {}
    std::unique_ptr<ObservationToken> observe(std::function<void()> notified) override { return m_to.observe(std::move(notified)); }

private:
    SystemNotificationSource& m_to;
};

class ForwardingSleepWake final : public SleepWakeSource {
public:
    explicit ForwardingSleepWake(SleepWakeSource& to) : m_to(to) {}
    std::unique_ptr<ObservationToken> observe(std::function<void()> willSleep, std::function<void()> didWake) override
    {
        return m_to.observe(std::move(willSleep), std::move(didWake));
    }

private:
    SleepWakeSource& m_to;
};

class ForwardingNetwork final : public NetworkPathSource {
public:
    explicit ForwardingNetwork(NetworkPathSource& to) : m_to(to) {}
    std::unique_ptr<ObservationToken> observe(std::function<void(bool)> changed) override { return m_to.observe(std::move(changed)); }

private:
    NetworkPathSource& m_to;
};

class ForwardingCamera final : public CameraActivitySource {
public:
    explicit ForwardingCamera(FixedCameraActivitySource& to) : m_to(to) {}
    CameraActivity currentActivity() override { return m_to.currentActivity(); }

private:
    FixedCameraActivitySource& m_to;
};

class ForwardingLauncher final : public MeetingLauncher {
public:
    explicit ForwardingLauncher(FakeLauncher& to) : m_to(to) {}
    QCoro::Task<LaunchResult> open(QUrl url) override { return m_to.open(std::move(url)); }

private:
    FakeLauncher& m_to;
};

class AppModelTest : public ::testing::Test {
protected:
    // 2025-03-10 09:00 UTC
    static constexpr Instant start = Instant::fromUnixSeconds(1741597200);

    AppModel& make(ModelParts parts = {})
    {
        auto memoryStore = std::make_unique<MemorySettingsStore>(parts.stored, parts.hasSaved);
        m_store = memoryStore.get();
        std::unique_ptr<SettingsStore> store = std::move(memoryStore);
        if (parts.store) {
            store = std::move(parts.store);
            m_store = nullptr;
        }
        auto source = std::make_unique<FakeCalendarSource>();
        auto asyncSource = std::make_unique<HeldAsyncSource>();
        m_asyncSource = asyncSource.get();
        auto clock = std::make_unique<MutableClock>(start);
        auto scheduler = std::make_unique<ManualTaskScheduler>();
        m_source = source.get();
        std::unique_ptr<CalendarProvider> provider;
        if (parts.asynchronousSource) {
            provider = std::move(asyncSource);
            m_source = nullptr;
        } else {
            provider = std::move(source);
            m_asyncSource = nullptr;
        }
        m_clock = clock.get();
        m_scheduler = scheduler.get();
        ModelFeatureFactories features = std::move(parts.features);
        // Diagnostics stay in memory, never in the user's briefs folder.
        if (!features.briefFeature)
            features.briefFeature = [](auto) { return std::make_unique<RecordingBriefFeature>(std::nullopt); };
        if (!features.meetingContext && !parts.ownMeetingContext)
            features.meetingContext = memoryMeetingContext;
        if (!features.adaptiveStore)
            features.adaptiveStore = [] { return std::make_unique<PrepHistoryStore>(std::nullopt, std::make_shared<EphemeralAdaptiveKeys>()); };
        if (!features.morningFeature && !parts.ownMorningFeature)
            features.morningFeature = [] { return std::make_unique<MemoryMorningBriefFeature>(); };
        // The real Google source would ask the keyring; tests name their own.
        features.google = [this, signIn = parts.googleSignIn] { return makeGoogle(signIn); };
        m_model = std::make_unique<AppModel>(std::move(provider),
            ModelCollaborators{.arguments = parts.arguments, .store = std::move(store), .clock = std::move(clock),
                .fullName = parts.fullName, .scheduler = std::move(scheduler),
                .features = std::move(features),
                .classifyCalendar = parts.classifier,
                .checkRun = parts.checkRun,
                .random = [this] { return m_random; },
                .observers = {.calendarStore = std::make_unique<ForwardingNotification>(m_system.calendarStore),
                    .clockSet = std::make_unique<ForwardingNotification>(m_system.clockSet),
                    .timeZone = std::make_unique<ForwardingNotification>(m_system.timeZone),
                    .activation = std::make_unique<ForwardingNotification>(m_system.activation),
                    .sleepWake = std::make_unique<ForwardingSleepWake>(m_system.sleepWake),
                    .network = std::make_unique<ForwardingNetwork>(m_system.network)},
                .cameraSource = std::make_unique<ForwardingCamera>(m_camera),
                .launcher = std::make_unique<ForwardingLauncher>(m_launcher),
                .copyToClipboard = [this](const QString& text) { m_clipboard.push_back(text); },
                .loginItem = SMAppService(m_autostart.filePath("pellmoor-calendar.desktop"), "/usr/bin/pellmoor-calendar"),
                .screenScale = [scale = parts.screenScale] { return scale; },
                .workspace = std::make_unique<RecordingWorkspace>(m_opened),
                .contextKeyring = parts.contextKeyring,
                .agents = std::move(parts.agents),
                .reminders = parts.reminders});
        return *m_model;
    }

    // A Google source against the fake Google, with a keyring in memory and
    // no browser.
    std::unique_ptr<GoogleCalendarProvider> makeGoogle(std::optional<GoogleCredentials> signIn)
    {
        auto vault = std::make_unique<LockableVault>();
        if (signIn)
            vault->bytes = signIn->encoded().value();
        m_googleVault = vault.get();
        return std::make_unique<GoogleCalendarProvider>(GoogleProviderSetup{
            .transport = std::make_unique<NativeGoogleHTTP>(),
            .photoTransport = std::make_unique<reading::ScriptedPhotoTransport>(),
            .vault = std::move(vault),
            .authorization = std::make_unique<reading::NoBrowser>(),
            .clock = std::make_unique<reading::SteppedClock>(&m_googleNow),
            .bundledCredentials = GoogleCredentials{.clientID = QStringLiteral("42-x.apps.googleusercontent.com")},
            .endpoints = m_fakeGoogle.endpoints(),
            .slowNoticeDelay = std::chrono::seconds(30),
        });
    }

    static GoogleCredentials googleCredentials()
    {
        return GoogleCredentials{
            .clientID = QStringLiteral("42-x.apps.googleusercontent.com"),
            .clientSecret = QStringLiteral("client-secret"),
            .accessToken = QStringLiteral("access-1"),
            .refreshToken = QStringLiteral("refresh-1"),
            .expires = start + 36000,
            .grantedScopes = std::vector<QString>{QLatin1String(googleCalendarReadOnlyScope), QStringLiteral("openid"), QStringLiteral("email")},
        };
    }

    QTemporaryDir m_autostart;
    ObservedSystem m_system;              // outlive the model
    FixedCameraActivitySource m_camera{CameraActivity::inactive};
    FakeLauncher m_launcher;
    std::vector<QString> m_clipboard;
    std::vector<QUrl> m_opened; // by the browser workspace
    FakeGoogle m_fakeGoogle; // outlives the model and its requests
    Instant m_googleNow = start;
    LockableVault* m_googleVault = nullptr;
    std::unique_ptr<AppModel> m_model;
    MemorySettingsStore* m_store = nullptr;
    FakeCalendarSource* m_source = nullptr;      // the desktop source unless asynchronous
    HeldAsyncSource* m_asyncSource = nullptr;   // the desktop source when asynchronous
    double m_random = 0.5;
    MutableClock* m_clock = nullptr;
    ManualTaskScheduler* m_scheduler = nullptr;
};

// The ids of the events, in order.
inline QStringList ids(const std::vector<Event>& events)
{
    QStringList list;
    for (const Event& e : events)
        list << e.id;
    return list;
}

// A read of one calendar, "work", with the events.
inline CalendarReadResult calendarWith(std::vector<Event> events)
{
    CalendarReadResult result;
    result.calendars = {CalendarInfo{.id = "work", .title = "Work", .account = "Work", .color = "AA0000"}};
    result.events = std::move(events);
    return result;
}

// Runs queued event-loop work (coroutine continuations) until none is left.
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Runs the event loop, work of other threads included, until `done` holds;
// false when `limitMs` (ten seconds) pass first.
template <class Done>
bool settleUntil(Done done, qint64 limitMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Counts the emissions of one signal.
template <class Sender, class Signal>
std::shared_ptr<int> countSignal(Sender* sender, Signal signal)
{
    auto count = std::make_shared<int>(0);
    QObject::connect(sender, signal, sender, [count] { ++*count; });
    return count;
}

} // namespace tarnwick::testing
