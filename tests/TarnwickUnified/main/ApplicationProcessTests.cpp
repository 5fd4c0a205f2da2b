// The program as its user starts and ends it: it comes up as a tray
// application and a termination signal ends it through the quit path, with
// its settings written.

#include "TestSupport/EntryProgram.h"
#include "TestSupport/ScopedEnvironment.h"
#include "Support/AppStorageNamespace.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using tarnwick::testing::entryProgram;

TEST(ApplicationProcess, ATerminationSignalQuitsThroughTheSavePathWithExitZero)
{
    QTemporaryDir home;
    for (const char* folder : {"config", "data", "runtime"})
        QDir(home.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_DATA_HOME", home.filePath("data"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.insert("HOME", home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QString preferences;
    {
        tarnwick::testing::ScopedEnvironment scoped;
        scoped.set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        preferences = tarnwick::AppStorageNamespace::preferencesPath();
    }

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(entryProgram, {});
    ASSERT_TRUE(program.waitForStarted());
    // Up once it has settled its first launch in the preferences.
    const QDeadlineTimer deadline(30000);
    while (!QFile::exists(preferences) && !deadline.hasExpired() && program.state() == QProcess::Running)
        QThread::msleep(50);
    ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::exists(preferences));
    QThread::msleep(500);

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0);

    QFile file(preferences);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_TRUE(stored.contains("PellmoorLastSeenReleaseBuild"));
}
