/*
 * Checks that revealing a file asks the desktop's file manager over D-Bus and that the file's
 * folder is opened when that fails. Each case starts a private bus and, where the row wants one, a
 * recording service on a thread of its own. The manager under test then reveals one path while the
 * test runs the event loop until the result signal or a deadline. Afterwards the recorded calls
 * and the folders handed to the opener callback are compared with the row.
 */
#include "Platform/DesktopFileManager.h"

#include "PrivateBus.h"
#include "TestSupport/Skips.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QObject>
#include <QThread>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

using namespace tarnwick;

namespace {

// The file manager's service as the desktop offers it, recording what it was
// asked to show; it answers with an error when told to.
class FileManagerTestServer final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    struct Shown {
        QStringList uris;
        QString startupID;
        bool operator==(const Shown&) const = default;
    };

    explicit FileManagerTestServer(bool refuses) : m_refuses(refuses) {}

    // Returns a copy made under the lock, because the slot appends on the service's thread while
    // the test reads on the main thread.
    std::vector<Shown> shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupID)
    {
        {
            // The request is recorded before any refusal, so a refused call still shows up in
            // shown(). The inner block gives the lock back before the reply is sent.
            std::lock_guard lock(m_mutex);
            m_shown.push_back({uris, startupID});
        }
        if (m_refuses)
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show"));
    }

private:
    const bool m_refuses;
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
};

// The service answers on a thread of its own: the caller blocks on the main
// thread until the answer comes.
class FileManagerTestService {
public:
    FileManagerTestService(tarnwick::testing::PrivateBus& bus, bool refuses) : server(refuses)
    {
        // The server moves to the running thread before it is registered on the bus, so its slots
        // run there and can answer while the main thread is blocked.
        m_thread.start();
        server.moveToThread(&m_thread);
        QDBusConnection connection = bus.connect(QStringLiteral("file-manager"));
        // True only when both the name and the object were registered; if the name is not granted,
        // the object is not registered at all.
        registered = connection.registerService(QStringLiteral("org.freedesktop.FileManager1"))
            && connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &server,
                QDBusConnection::ExportAllSlots);
    }
    ~FileManagerTestService()
    {
        // The thread must have ended before the members go: destroying a running QThread aborts
        // the program, and a slot could still be using the server.
        m_thread.quit();
        m_thread.wait();
    }

    FileManagerTestServer server;
    bool registered = false;

private:
    QThread m_thread;
};

} // namespace

TEST(DesktopFileManager, TheServiceShowsTheFileElseItsFolderOpens)
{
    enum class Service { answers, refuses, absent, noBus };
    struct Case {
        const char* name;
        Service service;
        // What the opener callback answers in this case; the two fields after it are expected
        // results.
        bool folderOpens;
        bool revealed;
        bool folderAsked;
    };
    const Case cases[] = {
        {"the service shows it", Service::answers, false, true, false},
        {"the service refuses", Service::refuses, true, true, true},
        {"no service, the folder opens", Service::absent, true, true, true},
        {"no service, nor folder", Service::absent, false, false, true},
        {"no session bus", Service::noBus, true, true, true},
    };
    // The space and the # must reach the service as %20 and %23, since a bare # in a URI would
    // begin a fragment.
    const QString path = QStringLiteral("/var/log/My Logs #2/meeting-prep.jsonl");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tarnwick::testing::PrivateBus bus;
        if (!bus.started())
            PELLMOOR_SKIP() << "needs dbus-daemon";
        std::optional<FileManagerTestService> service;
        if (c.service == Service::answers || c.service == Service::refuses) {
            service.emplace(bus, c.service == Service::refuses);
            ASSERT_TRUE(service->registered);
        }
        // A QDBusConnection made from a name that was never connected is a disconnected one, which
        // stands for a missing session bus.
        const QDBusConnection client = c.service == Service::noBus ? QDBusConnection(QStringLiteral("no-such-connection"))
                                                                   : bus.connect(QStringLiteral("client"));
        if (c.service == Service::absent) {
            ASSERT_FALSE(client.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")));
        }

        std::vector<QUrl> opened;
        DesktopFileManager manager(client, [&](const QUrl& folder) {
            opened.push_back(folder);
            return c.folderOpens;
        });
        // Empty until the signal comes, so a missing signal is told apart from a reported failure.
        std::optional<bool> revealed;
        QObject::connect(&manager, &DesktopFileManager::revealed, [&](bool shown) { revealed = shown; });
        manager.reveal(path);
        QDeadlineTimer deadline(10000);
        while (!revealed && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(revealed, std::optional(c.revealed));

        if (service) {
            const FileManagerTestServer::Shown expected{
                {QStringLiteral("file:///var/log/My%20Logs%20%232/meeting-prep.jsonl")}, QString()};
            EXPECT_EQ(service->server.shown(), std::vector{expected});
        }
        if (c.folderAsked)
            EXPECT_EQ(opened, std::vector{QUrl::fromLocalFile(QStringLiteral("/var/log/My Logs #2"))});
        else
            EXPECT_TRUE(opened.empty());
    }
}

#include "DesktopFileManagerTests.moc"
