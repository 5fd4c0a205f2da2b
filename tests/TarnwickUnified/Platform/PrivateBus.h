#pragma once

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryFile>

namespace tarnwick::testing {

// A D-Bus daemon of the test's own. A test that stands in for a service owns
// its well-known name, and every test program of a parallel run shares the
// session bus: there one test would take the name from another, or find it
// owned when it expects none. It starts no service on demand either, so a
// service installed on the machine (a notification server) never answers
// in place of the test's own or of none.
class PrivateBus {
public:
    PrivateBus()
    {
        if (!m_config.open())
            return;
        m_config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:tmpdir=/tmp</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n");
        m_config.flush();
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + m_config.fileName(), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1")});
        QDeadlineTimer deadline(10000);
        while (!m_address.contains('\n') && !deadline.hasExpired() && m_daemon.state() != QProcess::NotRunning) {
            m_daemon.waitForReadyRead(100);
            m_address += m_daemon.readAllStandardOutput();
        }
    }
    ~PrivateBus()
    {
        for (const QString& name : m_connections)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool started() const { return m_address.contains('\n'); }
    // For a program started on this bus.
    QString address() const { return QString::fromUtf8(m_address.trimmed()); }

    // A connection of its own to this bus, under a name unique in the process.
    QDBusConnection connect(const QString& name)
    {
        const QString unique = name + QStringLiteral("-private-bus");
        m_connections.push_back(unique);
        return QDBusConnection::connectToBus(QString::fromUtf8(m_address.trimmed()), unique);
    }

private:
    QTemporaryFile m_config;
    QProcess m_daemon;
    QByteArray m_address;
    QStringList m_connections;
};

} // namespace tarnwick::testing
