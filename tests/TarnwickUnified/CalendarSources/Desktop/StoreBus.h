#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace tarnwick::testing {

// A D-Bus session bus of the test's own, for a test that takes or kills one
// of the calendar store's names: on the session's bus that would take the
// store from every test running beside it. With `realStore` the store's
// services start on demand there, as on a desktop, in folders of their own;
// without it nothing starts on demand, and the test's stand-in answers alone.
class StoreBus {
public:
    explicit StoreBus(bool realStore)
    {
        QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")};
        if (realStore) {
            arguments << QStringLiteral("--session");
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char* folder : {"config", "data", "cache"})
                environment.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(folder).toUpper()),
                    m_home.filePath(QString::fromLatin1(folder)));
            environment.insert(QStringLiteral("HOME"), m_home.path());
            m_daemon.setProcessEnvironment(environment);
        } else {
            if (!m_config.open())
                return;
            m_config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
            m_config.flush();
            arguments << QStringLiteral("--config-file=") + m_config.fileName();
        }
        m_daemon.start(QStringLiteral("dbus-daemon"), arguments);
        QDeadlineTimer deadline(10000);
        while (!m_address.contains('\n') && !deadline.hasExpired() && m_daemon.state() != QProcess::NotRunning) {
            m_daemon.waitForReadyRead(100);
            m_address += m_daemon.readAllStandardOutput();
        }
    }
    ~StoreBus()
    {
        // The store's services leave when their bus closes.
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    StoreBus(const StoreBus&) = delete;
    StoreBus& operator=(const StoreBus&) = delete;

    bool started() const { return m_address.contains('\n'); }
    QString address() const { return QString::fromUtf8(m_address.trimmed()); }

    // Runs the current test again in a child process on this bus, where
    // `marker` is set; what the child printed when it did not pass.
    std::optional<std::string> runCurrentTestOnIt(const QString& marker, int timeoutMs) const
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address());
        environment.insert(marker, QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))});
        if (!child.waitForFinished(timeoutMs)) {
            child.kill();
            child.waitForFinished();
            return "the child did not finish: " + child.readAll().toStdString();
        }
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return "the child failed or crashed: " + child.readAll().toStdString();
        return std::nullopt;
    }

private:
    QTemporaryDir m_home;
    QTemporaryFile m_config;
    QProcess m_daemon;
    QByteArray m_address;
};

} // namespace tarnwick::testing
