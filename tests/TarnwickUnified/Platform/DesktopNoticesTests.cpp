#include "Platform/NativeDesktopNotifier.h"
#include "AppModel/SettingsNotices.h"

#include "PrivateBus.h"
#include "RecordingNotificationServer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariantMap>

#include <gtest/gtest.h>
#include "TestSupport/Skips.h"

using namespace tarnwick;

namespace {

// Runs the event loop until `done` holds or five seconds pass.
bool waitFor(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

} // namespace

TEST(SettingsNotices, ProblemsNotifyOnceAndWithdrawWhenResolved)
{
    MemoryDesktopNotifier notifier;
    SettingsNotices notices(notifier);
    const QString recovery = "Saved settings could not be read, so default settings are in use and AI assistance is paused. The saved settings were not changed.";
    const QString kept = "Saved settings could not be read, so default settings are in use and AI assistance is paused. A copy of them was kept in /x/settings.bad.";
    const QString failure = "Settings could not be saved: Disk full. Your changes stay in effect until you quit.";

    notices.update(recovery, std::nullopt);
    notices.update(recovery, std::nullopt); // unchanged: no second notification
    EXPECT_EQ(notifier.history.size(), 1u);
    EXPECT_EQ(notices.menuLines(), QStringList{recovery});

    // The kept copy is named as soon as a save made one; a failed save joins it.
    notices.update(kept, failure);
    EXPECT_EQ(notifier.shown.at(SettingsNotices::recoveryKey), (DesktopNotice{"Settings could not be read", kept}));
    EXPECT_EQ(notifier.shown.at(SettingsNotices::saveFailureKey), (DesktopNotice{"Settings could not be saved", failure}));
    EXPECT_EQ(notices.menuLines(), (QStringList{kept, failure}));

    // A save that succeeds resolves the failure.
    notices.update(kept, std::nullopt);
    EXPECT_EQ(notifier.withdrawn, std::vector<QString>{SettingsNotices::saveFailureKey});
    EXPECT_EQ(notices.menuLines(), QStringList{kept});
    EXPECT_EQ(notifier.history.size(), 3u);
}

// Each on a bus of its own: on the shared session bus another test's stand-in
// server would answer, or take the name first.
TEST(NativeDesktopNotifier, AMissingServiceIsSaidOnceAndNeverFails)
{
    tarnwick::testing::PrivateBus privateBus;
    if (!privateBus.started())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    QDBusConnection bus = privateBus.connect(QStringLiteral("client"));
    if (bus.interface()->isServiceRegistered(serviceName) || bus.interface()->activatableServiceNames().value().contains(serviceName))
        PELLMOOR_SKIP() << "a notification service runs in this session";

    NativeDesktopNotifier notifier(bus);
    notifier.show("a", {"Summary", "Body"});
    notifier.withdraw("a");
    notifier.show("b", {"Summary", "Body"});
    EXPECT_TRUE(waitFor([&] { return notifier.saidUnavailable(); }));

    NativeDesktopNotifier offline(QDBusConnection(QStringLiteral("no-such-connection")));
    offline.show("a", {"Summary", "Body"});
    offline.withdraw("a");
    EXPECT_TRUE(offline.saidUnavailable());
}

TEST(NativeDesktopNotifier, NoticesReplaceAndWithdrawTheirOwnNotification)
{
    tarnwick::testing::PrivateBus privateBus;
    if (!privateBus.started())
        PELLMOOR_SKIP() << "needs dbus-daemon";
    QDBusConnection serverBus = privateBus.connect(QStringLiteral("fake-notifications"));
    tarnwick::testing::RecordingNotificationServer server;
    ASSERT_TRUE(server.serve(serverBus));

    NativeDesktopNotifier notifier(privateBus.connect(QStringLiteral("client")));
    int answers = 0;
    QObject::connect(&notifier, &NativeDesktopNotifier::answered, [&] { ++answers; });
    notifier.show("failure", {"Settings could not be saved", "first"});
    ASSERT_TRUE(waitFor([&] { return answers == 1; }));

    // A newer notice under the same key replaces the shown one.
    notifier.show("failure", {"Settings could not be saved", "second"});
    ASSERT_TRUE(waitFor([&] { return answers == 2; }));
    ASSERT_EQ(server.notified.size(), 2u);
    EXPECT_EQ(server.notified[1].replaces, server.notified[0].id);
    EXPECT_EQ(server.notified[1].body, "second");

    notifier.withdraw("failure");
    ASSERT_TRUE(waitFor([&] { return server.closed.size() == 1; }));
    EXPECT_EQ(server.closed[0], server.notified[0].id);

    // Withdrawn before the server answered: closed as soon as its id is known.
    notifier.show("recovery", {"Settings could not be read", "kept"});
    notifier.withdraw("recovery");
    ASSERT_TRUE(waitFor([&] { return server.closed.size() == 2; }));
    EXPECT_EQ(server.closed[1], server.notified[2].id);

    // Two notices sent before the first was answered: the older one does not
    // linger beside the newer.
    notifier.show("burst", {"One", "1"});
    notifier.show("burst", {"Two", "2"});
    ASSERT_TRUE(waitFor([&] { return server.notified.size() == 5 && server.closed.size() == 3; }));
    EXPECT_EQ(server.closed[2], server.notified[3].id);
    EXPECT_NE(server.notified[4].id, server.notified[3].id);
    EXPECT_FALSE(notifier.saidUnavailable());

    serverBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    serverBus.unregisterService(serviceName);
}

