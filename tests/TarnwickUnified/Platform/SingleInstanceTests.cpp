/*
 * Exercises the rule that one instance runs per user and namespace, and that later launches hand
 * over to it. A test claims a location in a fresh temporary folder, records the instance's signals
 * in Heard, and then acts as a client over the local socket. The server lives on the test's own
 * thread and answers only while events are processed, so each exchange has to go through
 * forwardWhileServing or serveUntil. The remaining tests cover a leftover socket, client limits
 * and the checks on the folder itself.
 */
#include "Platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <future>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

const QString settingsLink = QStringLiteral("pellmoor-calendar://settings/calendars");

// What the instance announced.
struct Heard {
    std::vector<QUrl> links;
    int launches = 0;

    // The lambdas hold this object's address and have no receiver context, so a Heard has to stay
    // where it was built and outlive every signal of the instance. The tests declare it after the
    // instance and let no events run once it is gone.
    explicit Heard(SingleInstance& instance)
    {
        QObject::connect(&instance, &SingleInstance::calendarSettingsLinkReceived, [this](const QUrl& link) { links.push_back(link); });
        QObject::connect(&instance, &SingleInstance::launchedAgain, [this] { ++launches; });
    }
};

// Runs the blocking client on its own thread while this thread serves.
Forwarding forwardWhileServing(const InstanceLocation& location, std::optional<QString> link)
{
    // The client gets its own copies of the location and link. Its 3000 ms limit also ends the
    // loop below when nobody answers, since the future becomes ready either way.
    auto client = std::async(std::launch::async, [location, link] { return forwardToRunningInstance(location, link, 3000ms); });
    while (client.wait_for(0ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return client.get();
}

// Serves until `done` holds or the time is up.
bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms)
{
    const QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a condition met by the very last round of events still
    // counts.
    return done();
}

class SingleInstanceTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on location
    // being filled in.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        auto found = InstanceLocation::inFolder(folder.path());
        ASSERT_TRUE(found) << found.error().description.toStdString();
        location = *found;
    }

    // Gives null when the claim ends in anything but an instance, so callers assert on the result
    // before using it.
    std::unique_ptr<SingleInstance> claimFirst(InstanceLimits limits = {})
    {
        auto claim = SingleInstance::claim(location, limits);
        auto* first = std::get_if<std::unique_ptr<SingleInstance>>(&claim);
        if (!first)
            return nullptr;
        return std::move(*first);
    }

    QTemporaryDir folder;
    InstanceLocation location;
};

} // namespace

TEST_F(SingleInstanceTest, ASecondLaunchForwardsTheSettingsLinkAndAnyOtherLinkIsRefused)
{
    auto first = claimFirst();
    ASSERT_TRUE(first);
    Heard heard(*first);

    // The second claim comes from the same process, so the exclusion must hold there as well and
    // not just between processes.
    EXPECT_TRUE(std::holds_alternative<SingleInstance::AlreadyRunning>(SingleInstance::claim(location)));

    EXPECT_EQ(forwardWhileServing(location, settingsLink), Forwarding::accepted);
    ASSERT_EQ(heard.links.size(), 1u);
    EXPECT_EQ(heard.links[0], QUrl(settingsLink));

    // Near misses of the accepted link: another page, a query, a trailing slash, capitals, a
    // leading space, another scheme and host, a carriage return and a second line. QUrl puts a
    // scheme in lower case, so the capitals would pass if only parsed URLs were compared.
    const QString refused[] = {
        QStringLiteral("pellmoor-calendar://settings/general"),
        QStringLiteral("pellmoor-calendar://settings/calendars?source=google"),
        QStringLiteral("pellmoor-calendar://settings/calendars/"),
        QStringLiteral("PELLMOOR-CALENDAR://settings/calendars"),
        QStringLiteral(" pellmoor-calendar://settings/calendars"),
        QStringLiteral("https://example.com/settings/calendars"),
        QStringLiteral("pellmoor-calendar://settings/calendars\r"),
        QStringLiteral("pellmoor-calendar://settings/calendars\npellmoor-calendar://settings/calendars"),
    };
    for (const auto& link : refused)
        EXPECT_EQ(forwardWhileServing(location, link), Forwarding::refused) << link.toStdString();
    EXPECT_EQ(heard.links.size(), 1u);

    // A launch without a link is heard, and carries nothing.
    EXPECT_EQ(forwardWhileServing(location, std::nullopt), Forwarding::accepted);
    EXPECT_EQ(heard.launches, 1);
    EXPECT_EQ(heard.links.size(), 1u);
    EXPECT_TRUE(serveUntil([&] { return first->clientCount() == 0; }));
}

TEST_F(SingleInstanceTest, TheNextInstanceTakesOverOnceTheFirstEndsAndReplacesItsLeftoverSocket)
{
    auto first = claimFirst();
    ASSERT_TRUE(first);
    first.reset();
    // Can be called on this thread without serving, because no instance is left to answer it.
    EXPECT_EQ(forwardToRunningInstance(location, settingsLink, 300ms), Forwarding::unreachable);

    // A killed instance leaves its socket file behind; the lock went with it.
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(location.socketPath());
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        // Binding creates the socket file, and closing the descriptor does not remove it. What
        // stays is a path that exists with nobody listening behind it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFile::exists(location.socketPath()));

    auto next = claimFirst();
    ASSERT_TRUE(next);
    Heard heard(*next);
    EXPECT_EQ(forwardWhileServing(location, settingsLink), Forwarding::accepted);
    EXPECT_EQ(heard.links.size(), 1u);
}

TEST_F(SingleInstanceTest, IdleAndOversizedClientsNeitherBlockNorCrashIt)
{
    // The short read timeout lets the idle client be cut off well within the 3000 ms that
    // serveUntil allows.
    const InstanceLimits limits{.maximumMessage = 256, .readTimeout = 300ms, .maximumClients = 4};
    auto first = claimFirst(limits);
    ASSERT_TRUE(first);
    Heard heard(*first);

    // An idle client says nothing; a real launch is still served meanwhile.
    QLocalSocket idle;
    idle.connectToServer(location.socketPath());
    ASSERT_TRUE(idle.waitForConnected(1000));
    // The connection succeeds before the server's loop has run; the instance counts the client
    // only once events are processed. Waiting for 1 makes sure the idle client is really held
    // during the forwarding below.
    ASSERT_TRUE(serveUntil([&] { return first->clientCount() == 1; }));
    EXPECT_EQ(forwardWhileServing(location, settingsLink), Forwarding::accepted);
    EXPECT_EQ(heard.links.size(), 1u);
    // ... and is cut off once its time is up.
    EXPECT_TRUE(serveUntil([&] { return idle.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(serveUntil([&] { return first->clientCount() == 0; }));

    // A line longer than the limit, then a flood without any line break, even
    // one that starts with the accepted link.
    struct Case {
        const char* name;
        QByteArray bytes;
    } oversized[] = {
        {"long line", QByteArray(300, 'a') + '\n'},
        {"flood", settingsLink.toUtf8() + QByteArray(4 << 20, 'a')},
    };
    // The long line is 301 bytes with its line break, against a limit of 256. The flood is 4 MiB
    // after the link and never ends its line, so the server has to give up on size alone.
    for (const auto& c : oversized) {
        QLocalSocket client;
        client.connectToServer(location.socketPath());
        ASSERT_TRUE(client.waitForConnected(1000)) << c.name;
        client.write(c.bytes);
        QByteArray answer;
        EXPECT_TRUE(serveUntil([&] {
            if (client.isOpen())
                answer += client.readAll();
            return client.state() == QLocalSocket::UnconnectedState;
        })) << c.name;
        // The cut may come before the answer could be read, so nothing at all is accepted as well
        // as the whole refusal. Part of the line, or any other answer, is not.
        EXPECT_TRUE(answer.isEmpty() || answer == "refused\n") << c.name << ": " << answer.toStdString();
    }
    EXPECT_EQ(heard.links.size(), 1u);
    EXPECT_TRUE(serveUntil([&] { return first->clientCount() == 0; }));
    EXPECT_EQ(forwardWhileServing(location, settingsLink), Forwarding::accepted);
}

TEST_F(SingleInstanceTest, ClientsBeyondTheLimitAreTurnedAway)
{
    // The 5000 ms read timeout is longer than the 3000 ms serveUntil waits, so the sockets seen
    // closing below were closed by the client limit and not for being idle.
    const InstanceLimits limits{.maximumMessage = 256, .readTimeout = 5000ms, .maximumClients = 3};
    auto first = claimFirst(limits);
    ASSERT_TRUE(first);

    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 6; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(location.socketPath());
        // Also holds for the clients that will be turned away: the system completes the connection
        // before the instance gets to accept or close it.
        ASSERT_TRUE(idle.back()->waitForConnected(1000));
    }
    const auto closed = [&] {
        return std::count_if(idle.begin(), idle.end(), [](const auto& s) { return s->state() == QLocalSocket::UnconnectedState; });
    };
    // Six clients against a limit of 3 leave three closed and three held.
    EXPECT_TRUE(serveUntil([&] { return closed() == 3; }));
    EXPECT_EQ(first->clientCount(), 3);

    // Destroying the sockets disconnects them, which must free their places for a real launch.
    idle.clear();
    EXPECT_TRUE(serveUntil([&] { return first->clientCount() == 0; }));
    EXPECT_EQ(forwardWhileServing(location, settingsLink), Forwarding::accepted);
}

TEST(InstanceLocation, IsAPrivateFolderOfThisUserNamedFromTheNamespace)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());

    // A missing folder is made closed; one of ours left open is closed.
    const QString made = root.filePath("made");
    ASSERT_TRUE(InstanceLocation::inFolder(made));
    const QString open = root.filePath("open");
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0777), 0);
    // The mode given to mkdir is cut down by the umask, so chmod is needed to leave the folder
    // truly open.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    ASSERT_TRUE(InstanceLocation::inFolder(open));
    for (const auto& path : {made, open}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << path.toStdString();
    }

    // A link in place of the folder is never followed.
    const QString link = root.filePath("link");
    // The link leads to a folder that was accepted on its own above, so being a link is the only
    // ground for refusal.
    ASSERT_EQ(::symlink(QFile::encodeName(made).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(InstanceLocation::inFolder(link));
    EXPECT_FALSE(InstanceLocation::inFolder(QStringLiteral("relative/folder")));

    // Another user's folder is refused, not taken over.
    if (::getuid() == 0) {
        // Giving a folder to another user takes root, so other users pass over this step. The mode
        // is already 0700, which leaves the owner as the only thing wrong.
        const QString foreign = root.filePath("foreign");
        ASSERT_EQ(::mkdir(QFile::encodeName(foreign).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(InstanceLocation::inFolder(foreign));
    }

    // Builds of different namespaces never share a socket.
    const BuildIdentity plain{};
    const BuildIdentity packaged{.edition = QStringLiteral("unified"), .identifier = QStringLiteral("org.example.cal")};
    // Both identities use the same folder, so the socket paths can differ only through the name:
    // the default one for a plain build, the identifier for a packaged one.
    const auto a = InstanceLocation::inFolder(made, plain);
    const auto b = InstanceLocation::inFolder(made, packaged);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, QStringLiteral("pellmoor-calendar"));
    EXPECT_EQ(b->name, QStringLiteral("org.example.cal"));
    EXPECT_NE(a->socketPath(), b->socketPath());
}
