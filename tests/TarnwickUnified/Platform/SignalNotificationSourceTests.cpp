/*
 * Checks that Qt signals reach observers through notification sources. A source is made from a
 * sender and one of its signals, and observe() returns a token that keeps the callback connected
 * for as long as it is held. Callbacks are expected on the observing thread, so an emission from
 * elsewhere needs a turn of the event loop. The activation source narrows a state signal down to
 * the changes that mean "active".
 */
#include "Platform/ApplicationActivationSource.h"
#include "Platform/SignalNotificationSource.h"
#include "CalendarSources/Desktop/EventKitProvider.h"

#include "EventLoopWait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tarnwick;
using tarnwick::testing::runEventsFor;
using tarnwick::testing::runEventsUntil;

namespace {

// Has the application's state signal, so no GUI application is needed.
class FakeApplication : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void applicationStateChanged(Qt::ApplicationState state);
};

} // namespace

TEST(SignalNotificationSource, ReportsEachEmissionUntilTheTokenIsDropped)
{
    EventKitProvider provider;
    auto source = SignalNotificationSource::of(&provider, &EventKitProvider::storeChanged);
    int first = 0;
    int second = 0;
    auto firstToken = source->observe([&] { ++first; });
    auto secondToken = source->observe([&] { ++second; });
    Q_EMIT provider.storeChanged();
    Q_EMIT provider.storeChanged();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);

    // Only the first token goes, so the third emission must leave first at 2 and take second to 3:
    // each token ends its own observation and no other.
    firstToken.reset();
    Q_EMIT provider.storeChanged();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
}

TEST(SignalNotificationSource, EmissionsFromAnotherThreadArriveOnTheObservingThread)
{
    QObject sender;
    auto source = SignalNotificationSource::of(&sender, &QObject::objectNameChanged);
    std::vector<QThread*> threads;
    auto token = source->observe([&] { threads.push_back(QThread::currentThread()); });
    // The join means the emission is over before the list is checked, so an empty list shows a
    // queued delivery and not a slow thread.
    std::thread([&] { sender.setObjectName(QStringLiteral("changed elsewhere")); }).join();
    EXPECT_TRUE(threads.empty()) << "not delivered on the emitting thread";
    ASSERT_TRUE(runEventsUntil([&] { return !threads.empty(); }));
    EXPECT_EQ(threads, std::vector<QThread*>{QThread::currentThread()});
}

TEST(SignalNotificationSource, ASenderThatIsGoneIsSilence)
{
    auto sender = std::make_unique<QObject>();
    auto source = SignalNotificationSource::of(sender.get(), &QObject::objectNameChanged);
    int notified = 0;
    auto early = source->observe([&] { ++notified; });
    sender.reset();
    // Observing after the sender was destroyed has to work too, so the source must notice that its
    // sender is gone.
    auto late = source->observe([&] { ++notified; });
    runEventsFor(20);
    EXPECT_EQ(notified, 0);
}

TEST(ApplicationActivationSource, ReportsOnlyBecomingActive)
{
    FakeApplication application;
    auto source = applicationActivationSource(&application);
    int notified = 0;
    auto token = source->observe([&] { ++notified; });
    // Two of the five states are ApplicationActive, hence the expected count of 2.
    for (const auto state : {Qt::ApplicationInactive, Qt::ApplicationActive, Qt::ApplicationHidden,
             Qt::ApplicationSuspended, Qt::ApplicationActive})
        Q_EMIT application.applicationStateChanged(state);
    EXPECT_EQ(notified, 2);
}

#include "SignalNotificationSourceTests.moc"
