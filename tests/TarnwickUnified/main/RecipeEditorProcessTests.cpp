// The meeting recipe editor in the running program, driven with xdotool and
// read over AT-SPI by recipe-editor-driver.py: "Manage…" pressed with the
// pointer opens "Meeting types", a typed purpose saved as a user revision,
// a phrase rule added, a recipe file imported through Qt's own file dialog
// as an unsaved draft, and Escape leaving nothing of it in the workspace.

#include "AccessibleProgram.h"
#include "AdaptivePrep/MeetingRecipe.h"
#include "AdaptivePrep/RecipeFile.h"
#include "MeetingBriefs/BriefConfiguration.h"
#include "Support/Json.h"
#include "TestSupport/ProcessRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include "TestSupport/Skips.h"

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(RecipeEditorGui, OnTheXServerTheEditorSavesAPurposeAddsARuleAndImportsADraftThatEscapeDiscards)
{
    if (const auto missing = missingForDriving(false))
        PELLMOOR_SKIP() << *missing;
    QDBusConnection session = QDBusConnection::sessionBus();
    RunningProcess launcher;
    ASSERT_TRUE(ensureAccessibilityBus(session, launcher));

    // The editor opens on the workspace of the first meeting on the strip,
    // which needs a calendar with an account: one of its own, at the start
    // of the current hour, which is always today.
    const QString title = QStringLiteral("Recipe editor %1").arg(QCoreApplication::applicationPid());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::string failure;
    const auto calendar = seedOwnCalendar(title, now - now % 3600, 50, failure);
    if (!calendar)
        PELLMOOR_SKIP() << "no calendar store to seed: " << failure;

    QTemporaryDir home;
    ASSERT_TRUE(makeProgramFolders(home.path()));
    // Next-three briefs off, which is what shows the adaptive block; nothing
    // prepares by itself meanwhile.
    ASSERT_TRUE(writeProgramPreferences(
        home, {{PreferenceKey::settings, meetingCalendarChoices(*calendar)}, briefsOffPreference(home)}));

    // A shipped recipe under a name of its own, so that the draft it becomes
    // is told apart from the recipe it came from.
    const auto& library = AdaptiveRecipeLibrary::load();
    ASSERT_TRUE(library && !library->empty());
    MeetingRecipe shared = library->back();
    shared.name = QStringLiteral("Shared review %1").arg(QCoreApplication::applicationPid());
    const auto encoded = RecipeFile::encode(shared);
    ASSERT_TRUE(encoded);
    const QString recipeFile = home.filePath(QStringLiteral("shared-recipe.json"));
    {
        QFile file(recipeFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(*encoded) == encoded->size());
    }

    // The settings link reaches the running program through its runtime folder.
    const QJsonObject plan{
        {"title", title},
        {"program", QStringLiteral(PELLMOOR_APP_PROGRAM)},
        {"environment", programLinkEnvironment(home)},
        {"recipeFile", recipeFile},
        {"importedName", shared.name},
        {"purpose", QStringLiteral("Agree the quarter's hiring plan")},
        {"phrase", QStringLiteral("hiring sync")},
    };
    const DrivenProgram run = driveRunningProgram(home, QStringLiteral("recipe-editor-driver.py"), plan, 300000);
    std::cout << run.driven.standardOutput.toStdString();
    EXPECT_TRUE(run.programRan) << run.programErrors;
    EXPECT_TRUE(run.driven.finished);
    EXPECT_EQ(run.driven.exitCode, 0) << run.driven.standardOutput.toStdString() << run.driven.standardError.toStdString();
    EXPECT_TRUE(run.programEnded);
}
