#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tarnwick::testing {

// A user service manager (systemd --user) of the test's own with the user's
// bus it runs, as a desktop session has them. Where no system manager
// booted the machine (a container), it is started in a mount namespace of
// its own that carries the mark of a systemd boot, in control groups of its
// own below this process's (named as the user's manager unit), with no accounting, so that it moves no process
// out of the groups it was started in. Needs root for that; elsewhere it
// does not start and `failure()` says why.
class PrivateUserServiceManager {
public:
    PrivateUserServiceManager()
    {
        if (::geteuid() != 0) {
            m_failure = QStringLiteral("starting a user service manager in a container needs root");
            return;
        }
        if (!QFile::exists(QStringLiteral("/lib/systemd/systemd")) || !QFile::exists(QStringLiteral("/usr/bin/unshare"))
            || !QFile::exists(QStringLiteral("/usr/lib/systemd/user/dbus.socket"))) {
            m_failure = QStringLiteral("needs systemd, dbus-user-session and unshare (util-linux)");
            return;
        }
        if (!m_root.isValid() || !makeFiles() || !makeGroups() || !startManager())
            return;
        // The manager starts the user's bus as a unit of its own, as on a
        // desktop, and speaks on it only once that runs.
        const QString socket = QDir(m_root.path()).filePath(QStringLiteral("runtime/bus"));
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && m_manager.state() != QProcess::NotRunning) {
            if (!m_bus.isConnected() && QFile::exists(socket))
                m_bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + socket, m_connectionName);
            if (m_bus.isConnected() && m_bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.systemd1")).value())
                break;
            if (!m_bus.isConnected())
                QDBusConnection::disconnectFromBus(m_connectionName);
            QThread::msleep(50);
        }
        if (!m_bus.isConnected()) {
            m_failure = QStringLiteral("the user service manager started no bus: ") + QString::fromUtf8(managerLog());
            return;
        }
        if (!m_bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.systemd1")).value())
            m_failure = QStringLiteral("the user service manager did not come up (%1, exit %2): %3")
                            .arg(m_manager.state() == QProcess::NotRunning ? QStringLiteral("ended") : QStringLiteral("running"))
                            .arg(m_manager.exitCode())
                            .arg(QString::fromUtf8(managerLog()));
    }

    ~PrivateUserServiceManager()
    {
        QDBusConnection::disconnectFromBus(m_connectionName);
        if (m_manager.state() != QProcess::NotRunning) {
            m_manager.terminate();
            if (!m_manager.waitForFinished(10000)) {
                m_manager.kill();
                m_manager.waitForFinished(5000);
            }
        }
        // Deepest first; a group still holding a process stays.
        for (const QString& group : m_groups) {
            std::vector<QString> folders{group};
            QDirIterator it(group, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                folders.push_back(it.next());
            std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
            for (const QString& folder : folders)
                ::rmdir(QFile::encodeName(folder).constData());
        }
        for (const QString& group : m_outerGroups)
            ::rmdir(QFile::encodeName(group).constData());
    }

    PrivateUserServiceManager(const PrivateUserServiceManager&) = delete;
    PrivateUserServiceManager& operator=(const PrivateUserServiceManager&) = delete;

    bool started() const { return m_failure.isEmpty() && m_bus.isConnected(); }
    const QString& failure() const { return m_failure; }
    QDBusConnection bus() const { return m_bus; }

private:
    QByteArray managerLog() const
    {
        QFile log(QDir(m_root.path()).filePath(QStringLiteral("manager.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll().right(4000) : QByteArray();
    }

    bool makeFiles()
    {
        const QDir root(m_root.path());
        root.mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        root.mkpath(QStringLiteral("config/systemd/user"));
        const auto write = [&](const QString& name, const QByteArray& text) {
            QFile file(root.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        return write(QStringLiteral("config/systemd/user/pellmoor-test.target"),
                   "[Unit]\nDescription=Pellmoor test session\nWants=dbus.socket dbus.service\n")
            && write(QStringLiteral("user.conf"),
                "[Manager]\nDefaultCPUAccounting=no\nDefaultIOAccounting=no\nDefaultBlockIOAccounting=no\n"
                "DefaultMemoryAccounting=no\nDefaultTasksAccounting=no\nDefaultIPAccounting=no\n")
            && write(QStringLiteral("start.sh"),
                "set -ex\n"
                "for group in \"$@\"; do echo $$ > \"$group/cgroup.procs\"; done\n"
                "mkdir -p /run/systemd\n"
                "mount -t tmpfs tmpfs /run/systemd\n"
                "mkdir /run/systemd/system\n"
                "mount --bind \"$PELLMOOR_USER_CONF\" /etc/systemd/user.conf\n"
                // Only systemd's own hierarchies stay in sight: the manager
                // can move no process in any controller's.
                "if [ -d /sys/fs/cgroup/unified ]; then\n"
                "  keep=$PELLMOOR_KEEP\n"
                "  mkdir -p \"$keep/systemd\" \"$keep/unified\"\n"
                "  mount --bind /sys/fs/cgroup/systemd \"$keep/systemd\"\n"
                "  mount --bind /sys/fs/cgroup/unified \"$keep/unified\"\n"
                "  mount -t tmpfs tmpfs /sys/fs/cgroup\n"
                "  mkdir /sys/fs/cgroup/systemd /sys/fs/cgroup/unified\n"
                "  mount --move \"$keep/systemd\" /sys/fs/cgroup/systemd\n"
                "  mount --move \"$keep/unified\" /sys/fs/cgroup/unified\n"
                "fi\n"
                "exec /lib/systemd/systemd --user --unit=pellmoor-test.target --log-target=console\n");
    }

    // Below this process's own group in the systemd and unified hierarchies.
    bool makeGroups()
    {
        QFile own(QStringLiteral("/proc/self/cgroup"));
        if (!own.open(QIODevice::ReadOnly)) {
            m_failure = QStringLiteral("no /proc/self/cgroup");
            return false;
        }
        const QString name = QStringLiteral("pellmoor-test-%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        for (const QByteArray& line : own.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(':');
            if (fields.size() < 3)
                continue;
            QString mount;
            if (fields[1] == "name=systemd")
                mount = QStringLiteral("/sys/fs/cgroup/systemd");
            else if (fields[0] == "0" && QFile::exists(QStringLiteral("/sys/fs/cgroup/unified/cgroup.procs")))
                mount = QStringLiteral("/sys/fs/cgroup/unified");
            else if (fields[0] == "0" && QFile::exists(QStringLiteral("/sys/fs/cgroup/cgroup.controllers")))
                mount = QStringLiteral("/sys/fs/cgroup");
            if (mount.isEmpty())
                continue;
            // Named as the system's manager names the user's manager unit:
            // the program trusts no other.
            const QString outer = QDir::cleanPath(mount + QString::fromUtf8(fields[2]) + u'/' + name);
            const QString group = outer + QStringLiteral("/user@%1.service").arg(::getuid());
            if (!QDir().mkpath(group)) {
                m_failure = QStringLiteral("cannot make the control group ") + group;
                return false;
            }
            m_groups.push_back(group);
            m_outerGroups.push_back(outer);
        }
        if (m_groups.empty())
            m_failure = QStringLiteral("no control group hierarchy of systemd's here");
        return !m_groups.empty();
    }

    bool startManager()
    {
        const QDir root(m_root.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), root.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("PELLMOOR_USER_CONF"), root.filePath(QStringLiteral("user.conf")));
        environment.insert(QStringLiteral("PELLMOOR_KEEP"), root.filePath(QStringLiteral("keep")));
        m_manager.setProcessEnvironment(environment);
        // To a file: nothing reads a pipe while the test runs, and a full one
        // would stop the manager.
        m_manager.setProcessChannelMode(QProcess::MergedChannels);
        m_manager.setStandardOutputFile(root.filePath(QStringLiteral("manager.log")));
        QStringList arguments{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QStringLiteral("/bin/sh"), root.filePath(QStringLiteral("start.sh"))};
        for (const QString& group : m_groups)
            arguments << group;
        m_manager.start(QStringLiteral("/usr/bin/unshare"), arguments);
        if (!m_manager.waitForStarted(5000)) {
            m_failure = QStringLiteral("unshare did not start");
            return false;
        }
        return true;
    }

    QTemporaryDir m_root;
    QString m_failure;
    const QString m_connectionName = QStringLiteral("pellmoor-user-service-manager");
    QDBusConnection m_bus{QString()};
    QProcess m_manager;
    std::vector<QString> m_groups;
    std::vector<QString> m_outerGroups; // each holding one of `m_groups`
};

} // namespace tarnwick::testing
