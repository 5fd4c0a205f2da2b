// The Activity page in the running program, driven with xdotool and read over
// AT-SPI by agent-settings-driver.py: the usage record's calls on the page,
// "Pause all AI" pressed with the pointer until it reads "Resume AI" with the
// paused sentence, the guard file recording it, and "Usage limits…" opening
// the limits page.

#include "AccessibleProgram.h"
#include "AppModel/PreferenceDomain.h"
#include "AssistantRuntimes/AssistantUsagePreferences.h"
#include "AssistantRuntimes/AssistantUsageSnapshot.h"
#include "PreparationContract/AssistantCallGuard.h"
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

// Three calls of the last two days: two of Claude's, one of them failed, and Codex's.
AssistantUsageSnapshot agentSettingsUsage(Instant now)
{
    AssistantUsageSnapshot usage = AssistantUsageSnapshot::empty(now - 10 * 86400);
    // The token figures are those of the failed Claude call below, the one call with usage
    // attached, which is why reportedCalls is 1 of 2. Totals and days must agree: 2 + 1 calls by
    // assistant, 2 + 1 by day.
    usage.totals["claude"] = {.calls = 2, .reportedCalls = 1, .inputTokens = 1200, .outputTokens = 300, .cachedTokens = 100};
    usage.totals["codex"] = {.calls = 1};
    usage.days = {{.date = now - 86400, .calls = 2}, {.date = now, .calls = 1}};
    usage.recent = {
        {.id = QUuid::createUuid(), .writer = BriefWriter::codex, .started = now - 600, .ended = now - 480,
            .status = QStringLiteral("Completed")},
        {.id = QUuid::createUuid(), .writer = BriefWriter::claude, .started = now - 86400, .ended = now - 86300,
            .status = QStringLiteral("Failed"), .usage = AssistantTokenUsage{.input = 1200, .output = 300, .cached = 100}},
    };
    // Each time repeats the end of that assistant's entry in recent, so the two must be changed
    // together.
    usage.lastUsed = {{"claude", now - 86300}, {"codex", now - 480}};
    return usage;
}

} // namespace

// The page itself is judged by the driver: this side seeds a home, starts the program on it and
// takes the driver's exit code 0 as the pass.
TEST(AgentSettingsGui, OnTheXServerTheActivityPagePausesAndResumesAIAndOpensTheLimitsPage)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    // Declared before the program, so that it is destroyed after it, on an early return from a
    // failed ASSERT too.
    QTemporaryDir home;
    ASSERT_TRUE(makeProgramFolders(home.path()));

    json::Value settings = json::Value::object();
    settings["onboardingSeen"] = true;
    QString guardFile;
    {
        // Both paths below are worked out from this process's environment, so the variables must
        // name the temporary home first. The guard path is taken inside the block for the same
        // reason.
        ScopedEnvironment scoped;
        scoped.set("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        scoped.set("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
        PreferenceDomain preferences(AppStorageNamespace::preferencesPath());
        // Stored before the program starts, so that its first read already finds the welcome seen
        // and the usage record.
        ASSERT_TRUE(preferences.set({{PreferenceKey::settings, settings},
            {AssistantUsagePreferences::key, json::Codec<AssistantUsageSnapshot>::encode(agentSettingsUsage(Instant::now()))}}));
        guardFile = AppStorageNamespace::applicationSupportPath(AssistantCallGuardStorage::fileName);
    }

    RunningProcess program;
    program.process.setProcessEnvironment(accessibleProgramEnvironment(home, true));
    program.process.start(QStringLiteral(PELLMOOR_APP_PROGRAM), {});
    ASSERT_TRUE(program.process.waitForStarted());
    // The driver reads the guard file itself, so it is handed the path, as compact JSON in a
    // single argument.
    const QJsonObject plan{{"guard", guardFile}};
    const ProcessResult driven = runProcess(systemPython,
        {QDir(QStringLiteral(PELLMOOR_SOURCE_DIR)).filePath("tests/TarnwickUnified/main/agent-settings-driver.py"),
            QString::fromUtf8(QJsonDocument(plan).toJson(QJsonDocument::Compact))},
        {}, std::nullopt, 300000);
    std::cout << driven.standardOutput.toStdString();
    // EXPECT, not ASSERT, from here on: a failed check must still reach the signal that ends the
    // program.
    EXPECT_EQ(program.process.state(), QProcess::Running) << program.process.readAllStandardError().toStdString();
    EXPECT_TRUE(driven.finished);
    EXPECT_EQ(driven.exitCode, 0) << driven.standardOutput.toStdString() << driven.standardError.toStdString();
    ::kill(pid_t(program.process.processId()), SIGTERM);
    EXPECT_TRUE(program.process.waitForFinished(30000));
}
