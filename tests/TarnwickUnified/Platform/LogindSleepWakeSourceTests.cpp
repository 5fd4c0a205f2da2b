#include "Platform/LogindSleepWakeSource.h"

#include "EventLoopWait.h"
#include "LogCapture.h"
#include "PrivateBus.h"
#include "TestSupport/Skips.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

using namespace tarnwick;
using tarnwick::testing::runEventsFor;
using tarnwick::testing::runEventsUntil;
using tarnwick::testing::PrivateBus;

namespace {

// Stands in for logind on the session bus: each Inhibit call hands out the
// write end of a new pipe, so the test sees an inhibitor released when the
// read end reaches its end.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit FakeLogind(QDBusConnection bus) : m_bus(std::move(bus)) {}
    ~FakeLogind() override
    {
        // Only the read ends belong to this object; its copies of the write ends were closed when
        // they were handed out.
        for (const int fd : readEnds)
            ::close(fd);
    }

    void prepareForSleep(bool sleeping)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(LogindSleepWakeSource::path),
            QString::fromLatin1(LogindSleepWakeSource::interface), QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        m_bus.send(signal);
    }

    // Whether the inhibitor handed out by the nth call is still held.
    bool held(std::size_t call) const
    {
        // Nothing is ever written to the pipe, so a poll without waiting returns 0 while a write
        // end is open and 1 with POLLHUP once the last is closed. A call number not yet reached
        // throws from at().
        pollfd watch{.fd = readEnds.at(call), .events = POLLIN, .revents = 0};
        return ::poll(&watch, 1, 0) == 0;
    }

    std::vector<QStringList> calls;
    std::vector<int> readEnds;

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        calls.push_back({what, who, why, mode});
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        readEnds.push_back(ends[0]);
        // QDBusUnixFileDescriptor duplicates the descriptor it is given. The original must be
        // closed here, or the pipe would stay open after the client let go and held() would never
        // turn false.
        QDBusUnixFileDescriptor handed(ends[1]);
        ::close(ends[1]);
        return handed;
    }

private:
    QDBusConnection m_bus;
};

// Each test on a bus of its own, where no other test's stand-in owns the name.
class LogindSleepWake : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.started())
            PELLMOOR_SKIP() << "needs dbus-daemon";
    }

    PrivateBus bus;
};

} // namespace

TEST_F(LogindSleepWake, SleepWaitsForTheHandlerThenTheInhibitorIsReleasedAndRetakenAfterWake)
{
    QDBusConnection serviceBus = bus.connect(QStringLiteral("fake-logind"));
    FakeLogind logind(serviceBus);
    // The object is exported before the name is claimed, so a client that sees the name finds
    // something to call.
    ASSERT_TRUE(serviceBus.registerObject(QString::fromLatin1(LogindSleepWakeSource::path), &logind, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceBus.registerService(QString::fromLatin1(LogindSleepWakeSource::service)));

    LogindSleepWakeSource source(bus.connect(QStringLiteral("client")));
    std::vector<std::string> events;
    // The handler looks at the inhibitor while it runs, because by the time the test could look,
    // the source may have released it.
    auto token = source.observe(
        [&] { events.push_back(logind.held(0) ? "will sleep, inhibitor held" : "will sleep, inhibitor gone"); },
        [&] { events.push_back("did wake"); });
    ASSERT_TRUE(runEventsUntil([&] { return logind.calls.size() == 1; }));
    EXPECT_EQ(logind.calls[0], (QStringList{"sleep", "Pellmoor Calendar", "Pausing meeting preparation before sleep", "delay"}));
    // The call is recorded before its reply is back at the source; this wait lets the reply
    // arrive, so that the next check sees whether the source keeps the descriptor.
    runEventsFor(50);
    EXPECT_TRUE(logind.held(0));

    logind.prepareForSleep(true);
    ASSERT_TRUE(runEventsUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"will sleep, inhibitor held"});
    EXPECT_TRUE(runEventsUntil([&] { return !logind.held(0); })) << "released once the handler returned";

    logind.prepareForSleep(false);
    // Waking has two effects that may come in either order, the report and a second Inhibit call,
    // so both are awaited.
    ASSERT_TRUE(runEventsUntil([&] { return events.size() == 2 && logind.calls.size() == 2; }));
    EXPECT_EQ(events.back(), "did wake");
    runEventsFor(50);
    EXPECT_TRUE(logind.held(1)) << "a new inhibitor for the next sleep";

    token.reset();
    EXPECT_TRUE(runEventsUntil([&] { return !logind.held(1); })) << "ending the observation releases it";
    logind.prepareForSleep(true);
    // Nothing can signal that a report did not come, so the loop runs for a while and the count
    // must stay at 2.
    runEventsFor(100);
    EXPECT_EQ(events.size(), 2u);

    serviceBus.unregisterService(QString::fromLatin1(LogindSleepWakeSource::service));
    serviceBus.unregisterObject(QString::fromLatin1(LogindSleepWakeSource::path));
}

TEST_F(LogindSleepWake, WithoutLogindItSaysSoOnceAndReportsNothing)
{
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    ASSERT_FALSE(client.interface()->isServiceRegistered(QString::fromLatin1(LogindSleepWakeSource::service)).value());
    // Installed before the source is made, so a message logged during construction is caught too.
    tarnwick::testing::LogCapture log;
    LogindSleepWakeSource source(client);
    int reported = 0;
    auto first = source.observe([&] { ++reported; }, [&] { ++reported; });
    // The second observer must not repeat the message: one line is expected for the source, not
    // one for each observer.
    auto second = source.observe([&] { ++reported; }, [&] { ++reported; });
    runEventsFor(50);
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(log.lines().filter("systemd-logind is not reachable").size(), 1) << log.lines().join('\n').toStdString();

    LogindSleepWakeSource noBus{QDBusConnection(QStringLiteral("never connected"))};
    auto third = noBus.observe([&] { ++reported; }, [&] { ++reported; });
    // The total is 2 because this other source, without any bus, says it once for itself.
    EXPECT_EQ(log.lines().filter("systemd-logind is not reachable").size(), 2);
}

#include "LogindSleepWakeSourceTests.moc"
