// Scopes of the user's service manager: only the user's real manager is
// asked for one, and a bus without one is said nothing about.

#include "Platform/UserServiceScope.h"

#include "TarnwickUnified/Platform/LogCapture.h"
#include "TarnwickUnified/Platform/PrivateBus.h"
#include "TestSupport/Coroutines.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Takes the manager's name, as any process of the user can where none runs,
// and answers every call to its object as the manager would.
class StandInManager final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Notes the call before answering, so a caller that got a reply is sure to be in the list.
    // Returning true tells Qt that the message was handled, and no error reply is sent for it.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        calls.append(message.member());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath("/org/freedesktop/systemd1/job/1"))));
        return true;
    }
    QStringList calls;
};

} // namespace

TEST(UserServiceScope, AStandInForTheManagerIsNeverAskedAndNothingIsLogged)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.started());
    QDBusConnection standIn = bus.connect(QStringLiteral("stand-in"));
    StandInManager manager;
    ASSERT_TRUE(standIn.registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1"), &manager));
    // The object is registered before the name is taken, so whoever finds the name also finds an
    // object that answers.
    ASSERT_TRUE(standIn.registerService(QStringLiteral("org.freedesktop.systemd1")));

    // Capturing starts once the bus and the name are set up, so the empty log below speaks for the
    // start of the scope alone.
    LogCapture log;
    const auto scope = runTask(UserServiceScope::start(bus.connect(QStringLiteral("program")), {::getpid()},
        QStringLiteral("Pellmoor Calendar agent run (claude)")));
    EXPECT_FALSE(scope);
    // A missing scope could also follow from a call whose answer was refused; the empty list shows
    // that no call arrived at the object.
    EXPECT_EQ(manager.calls, QStringList()) << "it heard of the agent's start";
    EXPECT_EQ(log.lines(), QStringList());
}

TEST(UserServiceScope, ABusWithoutTheManagerGivesNoScopeSilently)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.started());
    QDBusConnection program = bus.connect(QStringLiteral("program"));
    // Without this check the test could pass on a bus that has a manager, for another reason than
    // the one it names.
    ASSERT_FALSE(program.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.systemd1")).value());
    LogCapture log;
    EXPECT_FALSE(runTask(UserServiceScope::start(program, {::getpid()}, QStringLiteral("Pellmoor Calendar agent run (claude)"))));
    EXPECT_EQ(log.lines(), QStringList()) << "no manager is no fault";
}

TEST(UserServiceScope, OnlyASystemdProcessOfTheUserInItsManagerUnitIsTheManager)
{
    // Each case is turned down on different grounds: the test process has the right user but is
    // not systemd, process 1 is asked about with the test's own user id, the third pairs this
    // process with a user id one too high, and 0 names no process.
    const struct Case {
        const char* name;
        pid_t pid;
        uid_t uid;
    } cases[] = {
        {"this test, the user's but not systemd", ::getpid(), ::getuid()},
        {"the system's manager or init", 1, ::getuid()},
        {"another user's process", ::getpid(), ::getuid() + 1},
        {"no process", 0, ::getuid()},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(UserServiceScope::isUsersManager(c.pid, c.uid)) << c.name;
}
