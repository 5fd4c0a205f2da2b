// The AI Assistant settings in the running program, driven with xdotool and
// read over AT-SPI by assistant-settings-driver.py: the status menu's
// "Settings…", the "AI Assistant" page and its headline, context sharing
// switched on behind the consent alert (declined, then allowed), Codex
// preferred and moved with its arrows, the morning time stepped to 08:15 and the
// prompt overrides opened in a stand-in file browser; the stored
// configuration is read after each step by the driver, and after a restart
// the window shows the choices kept.

#include "AccessibleProgram.h"
#include "AppModel/PreferenceDomain.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "Support/AppStorageNamespace.h"
#include "Support/Json.h"
#include "TestSupport/ProcessRun.h"
#include "TestSupport/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

std::optional<BriefConfiguration> assistantSettingsStored(const QTemporaryDir& home)
{
    ScopedEnvironment scoped;
    scoped.set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    const PreferenceDomain preferences(AppStorageNamespace::preferencesPath());
    const auto value = preferences.value(BriefConfiguration::preferenceKey.toStdString());
    if (!value)
        return std::nullopt;
    auto decoded = json::decode<BriefConfiguration>(value->dump());
    if (!decoded)
        return std::nullopt;
    return decoded.value();
}

} // namespace

TEST(AssistantSettingsGui, OnTheXServerChoicesAreAskedForStoredAndShownAgainAfterARestart)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    QTemporaryDir home;
    ASSERT_TRUE(makeProgramFolders(home.path()));

    // A user past the welcome with sharing off; nothing prepares by itself.
    BriefConfiguration configuration;
    configuration.root = home.filePath("MeetingPrep");
    configuration.order = {BriefWriter::claude, BriefWriter::codex, BriefWriter::apple};
    configuration.disabled = {};
    configuration.allowCLI = false;
    configuration.automatic = false;
    json::Value settings = json::Value::object();
    settings["onboardingSeen"] = true;
    QString preferencesFile;
    {
        ScopedEnvironment scoped;
        scoped.set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        PreferenceDomain preferences(AppStorageNamespace::preferencesPath());
        ASSERT_TRUE(preferences.set({{PreferenceKey::settings, settings},
            {BriefConfiguration::preferenceKey.toStdString(), json::Codec<BriefConfiguration>::encode(configuration)}}));
        preferencesFile = preferences.path();
    }

    // The desktop's opener, a stand-in first on PATH: it notes what it was asked to show.
    const QString opened = home.filePath("opened.txt");
    ASSERT_TRUE(QDir(home.path()).mkpath("bin"));
    {
        QFile opener(home.filePath("bin/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
        opener.close();
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QProcessEnvironment environment = accessibleProgramEnvironment(home, true);
    environment.insert("PATH", home.filePath("bin") + ":" + environment.value("PATH"));

    for (const char* phase : {"first", "second"}) {
        RunningProcess program;
        program.process.setProcessEnvironment(environment);
        program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
        ASSERT_TRUE(program.process.waitForStarted());
        const QJsonObject plan{{"phase", QString::fromLatin1(phase)}, {"preferences", preferencesFile},
            {"key", BriefConfiguration::preferenceKey}, {"opened", opened}};
        const ProcessResult driven = runProcess(systemPython,
            {QDir(QStringLiteral(PELLMOOR_SOURCE_DIR)).filePath("tests/TarnwickUnified/main/assistant-settings-driver.py"),
                QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact))},
            {}, std::nullopt, 300000);
        std::cout << driven.standardOutput.toStdString();
        EXPECT_EQ(program.process.state(), QProcess::Running) << program.process.readAllStandardError().toStdString();
        EXPECT_TRUE(driven.finished);
        EXPECT_EQ(driven.exitCode, 0) << phase << driven.standardOutput.toStdString() << driven.standardError.toStdString();
        ::kill(pid_t(program.process.processId()), SIGTERM);
        EXPECT_TRUE(program.process.waitForFinished(30000));
    }

    const auto stored = assistantSettingsStored(home);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->allowCLI);
    EXPECT_FALSE(stored->automaticAssistantPriority);
    EXPECT_EQ(stored->order, (std::vector<BriefWriter>{BriefWriter::codex, BriefWriter::claude, BriefWriter::apple}));
    EXPECT_EQ(stored->morningMinutes, 495);
    // The file browser was asked for the overrides folder, where the README now is.
    QFile asked(opened);
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    const QString folder = home.filePath("MeetingPrep/prompts/user");
    EXPECT_TRUE(QString::fromUtf8(asked.readAll()).contains(folder));
    EXPECT_TRUE(QFile::exists(folder + "/README.txt"));
}
