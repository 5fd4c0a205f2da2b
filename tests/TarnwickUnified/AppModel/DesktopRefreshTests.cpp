/*
 * Runs an AppModel over a real EventKitProvider and checks both the first read and the read that
 * follows a change in the store. The test writes events through its own Evolution Data Server
 * client, so they reach the model only by way of the store. One event exists before the model
 * connects, and a second is added afterwards and must arrive through the change signal. Everything
 * asynchronous is awaited by running the Qt event loop in short slices with a deadline. Outside
 * the private session the test skips before it touches any calendar.
 */
#include "AppModel/AppModel.h"
#include "AppModel/ModelCollaborators.h"
#include "TestSupport/RecordingBriefFeature.h"
#include "TestSupport/EdsClientLibrary.h"
#include "CalendarSources/Desktop/EventKitProvider.h"
#include "TimelineGeometry/TimelineEngine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include "TestSupport/Skips.h"

// The model over the real desktop calendar store of the private session that
// scripts/with-session.sh starts, reading a calendar of the test's own.

namespace tarnwick {
namespace {

bool insideSession()
{
    return qEnvironmentVariableIsSet("PELLMOOR_SESSION_INNER");
}

// A local calendar of the test's own, removed afterwards.
class LocalCalendar {
public:
    // Builds the calendar in a fixed order: open the registry, describe a source, commit it, fetch
    // it back, then connect a client to it. Any step that reports failure throws, so a constructed
    // object has a client that add() can use.
    explicit LocalCalendar(const QString& uid) : uid(uid)
    {
        eds::ErrorSlot error;
        m_registry = eds::adopt(e_source_registry_new_sync(nullptr, error.out()));
        if (!m_registry)
            throw std::runtime_error(error.message().toStdString());
        // This source is only a local description until the commit below hands it to the registry.
        // Parent, name and backend therefore have to be set before that.
        auto scratch = eds::adopt(e_source_new_with_uid(uid.toUtf8().constData(), nullptr, error.out()));
        e_source_set_parent(scratch.get(), "local-stub");
        e_source_set_display_name(scratch.get(), "Refresh");
        // Asking for the extension also creates it when the source has none, and that marks the
        // source as a calendar.
        auto* calendar = e_source_get_extension(scratch.get(), E_SOURCE_EXTENSION_CALENDAR);
        e_source_backend_set_backend_name(E_SOURCE_BACKEND(calendar), "local");
        if (!e_source_registry_commit_source_sync(m_registry.get(), scratch.get(), nullptr, error.out()))
            throw std::runtime_error(error.message().toStdString());
        // The registry's own object for this uid replaces the scratch description from here on. It
        // is the one the client connects to and the destructor removes.
        m_source = eds::adopt(e_source_registry_ref_source(m_registry.get(), uid.toUtf8().constData()));
        // The calendar factory learns of a new source a moment after the
        // registry has it; a connect in between finds no such source.
        QString failure;
        // The first attempt runs at once and the other 49 each wait 100 ms first, so the pauses
        // add up to at most 4.9 seconds. Only the last error is kept for the exception.
        for (int attempt = 0; !m_client && attempt < 50; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // A fresh slot is needed for every attempt, because GLib calls expect the error
            // location they are given to be empty.
            eds::ErrorSlot connectError;
            m_client = eds::adopt(E_CAL_CLIENT(e_cal_client_connect_sync(
                m_source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, connectError.out())));
            if (!m_client)
                failure = connectError.message();
        }
        if (!m_client)
            throw std::runtime_error(failure.toStdString());
    }
    ~LocalCalendar()
    {
        // The client is let go before its source is removed, so that this object no longer uses
        // the calendar when it disappears. Errors from the removal are ignored, since a destructor
        // should not throw.
        m_client = {};
        if (m_source)
            e_source_remove_sync(m_source.get(), nullptr, nullptr);
    }

    // Writes a half-hour event (1800 seconds) synchronously. A failed assertion here leaves only
    // this method and not the calling test, although the test is still marked as failed.
    void add(const QString& uidOfEvent, const QString& title, Instant start)
    {
        // Gives the iCalendar UTC form, so the event needs no time zone definition: 1741636800
        // becomes 20250310T200000Z.
        const auto stamp = [](Instant instant) {
            return QDateTime::fromSecsSinceEpoch(qint64(instant.unixSeconds()), Qt::UTC).toString("yyyyMMdd'T'HHmmss'Z'");
        };
        // The four values go into one arg() call, which replaces all places in a single pass. A
        // title that itself contains %3 would therefore not be filled in again.
        const QString vevent = QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nSUMMARY:%2\r\nDTSTART:%3\r\nDTEND:%4\r\nEND:VEVENT\r\n")
                                   .arg(uidOfEvent, title, stamp(start), stamp(start + 1800));
        auto component = eds::adopt(i_cal_component_new_from_string(vevent.toUtf8().constData()));
        eds::ErrorSlot error;
        ASSERT_TRUE(e_cal_client_create_object_sync(
            m_client.get(), component.get(), E_CAL_OPERATION_FLAG_NONE, nullptr, nullptr, error.out()))
            << error.message().toStdString();
    }

    const QString uid;

private:
    // Members are destroyed in reverse order, so the source is released before the registry it
    // came from.
    eds::Ref<ESourceRegistry> m_registry;
    eds::Ref<ESource> m_source;
    eds::Ref<ECalClient> m_client;
};

// Runs the event loop until `done` holds or the time is up.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    // The default limit is 20 seconds, but the wait ends as soon as the condition holds. If it
    // holds at the start, the event loop is not run at all.
    QDeadlineTimer deadline(timeout);
    while (!done() && !deadline.hasExpired()) {
        // Each slice lasts about 20 ms. The timer ends a loop that would otherwise have no reason
        // to return, so the condition and the deadline are looked at again.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The condition is asked once more, so a change that arrived in the last slice still counts
    // even though the time is up.
    return done();
}

bool hasTitle(const std::vector<Event>& events, const QString& title)
{
    return std::any_of(events.begin(), events.end(), [&](const Event& e) { return e.title == title; });
}

TEST(DesktopRefresh, TheModelReadsTheStoreAndFollowsItsChanges)
{
    if (!insideSession())
        PELLMOOR_SKIP() << "needs the private desktop session of scripts/with-session.sh";
    // The process id in the uid keeps test processes that run side by side from sharing a
    // calendar.
    LocalCalendar calendar(QStringLiteral("pellmoor-refresh-%1").arg(QCoreApplication::applicationPid()));
    const Instant now = Instant::now();
    // Added before the model connects, so the first read alone must find it, without help from a
    // change signal.
    calendar.add("first", "Planning", now + 3600);

    Settings stored;
    // The role is stored under the test calendar's uid, which makes it a meeting calendar from the
    // first read on.
    stored.roles = {{calendar.uid, CalendarRole::meeting}};
    auto provider = std::make_unique<EventKitProvider>();
    // The reference is taken before the provider moves into the model. The model owns it
    // afterwards, and the test still needs it to connect the signal.
    EventKitProvider& store = *provider;
    AppModel model(std::move(provider),
        ModelCollaborators{.store = std::make_unique<MemorySettingsStore>(stored),
            .features = {.briefFeature = [](auto) { return std::make_unique<RecordingBriefFeature>(std::nullopt); }},
            .checkRun = false});
    // The store's change signal asks for a deferred read, as the model's start will wire it.
    QObject::connect(&store, &EventKitProvider::storeChanged, &model, [&model] { model.refreshPipeline().scheduleDeferredRefresh(); });

    model.calendarConnection().connect(false);
    // All three conditions are needed: before anything has started, neither connecting nor
    // refreshing is true either, and only lastRead shows that a read has completed.
    ASSERT_TRUE(waitFor([&] { return !model.calendarState().connecting() && !model.calendarState().isRefreshing() && model.calendarState().lastRead(); }))
        << model.calendarState().readState().toStdString();
    EXPECT_EQ(model.calendarState().readState(), "Calendar ready");
    EXPECT_TRUE(hasTitle(model.eligibleEvents(), "Planning"));
    EXPECT_FALSE(model.calendarConnection().setupState()) << "a meeting calendar was read";
    EXPECT_EQ(model.permissionDiagnostics().lastPermission(), CalendarPermission::fullAccess);

    // Noted before the second event is written, so the later comparison proves that a further
    // refresh ran.
    const qint64 generation = model.refreshPipeline().generation();
    calendar.add("second", "Retro", now + 7200);
    ASSERT_TRUE(waitFor([&] { return hasTitle(model.calendarState().events(), "Retro"); })) << "the change signal brings a new read";
    EXPECT_GT(model.refreshPipeline().generation(), generation);
    const auto& eligible = model.eligibleEvents();
    ASSERT_TRUE(hasTitle(eligible, "Retro"));
    // The order is checked again after the second read, with the comparison the timeline itself
    // offers, because an added event must not simply be placed at the end.
    EXPECT_TRUE(std::is_sorted(eligible.begin(), eligible.end(), TimelineEngine::ordered));
    EXPECT_EQ(model.refreshPipeline().refreshFailures(), 0);
}

} // namespace
} // namespace tarnwick
