/*
 * Drives a BriefStorageSection through its own widgets and checks what reaches the feature's
 * configuration. Each test builds a BriefSettingsModel, passes its model, feature and services to
 * the section, acts on a control, then reads the stored value or the widget. The fixture answers
 * for the system: `chosen` is what the folder chooser returns, while `folderAsked` and `opened`
 * record the requests made. Stored state is carried back to the widgets by section.refresh(), so
 * the tests call it between a change and a check of a label, a button state or a hidden flag.
 */
#include "SettingsViews/BriefStorageSection.h"

#include "Briefs/NotesFolderBookmark.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Compared in full with the feature's message, so a change of wording has to be made here too.
const QString keptMessage = QStringLiteral("The notes folder could not be connected. The previous choice is kept.");

// Sends one key press per character, so the field reports each edit as it does for a typing user;
// setText() would not emit textEdited. The key code can be 0 because QLineEdit inserts the text
// the event carries. sendEvent() returns after delivery, so results can be checked at once.
void type(QLineEdit& field, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&field, &press);
    }
}

} // namespace

TEST(BriefStorageSection, TheNotesFolderIsChosenKeptWhenCancelledOrUnbookmarkableAndDisconnected)
{
    QTemporaryDir notes;
    QTemporaryDir other;
    BriefSettingsModel fixture;
    BriefStorageSection section(SettingsPageModel::of(*fixture.model), fixture.feature(), fixture.services());
    EXPECT_EQ(section.notesButton().text(), "Choose optional notes folder…");
    // isHidden() reads the widget's own hidden flag. The section is never shown here, so
    // isVisible() would be false for a row that is meant to appear as well.
    EXPECT_TRUE(section.disconnectButton().isHidden());

    // Chosen: its bookmark is stored and the row offers a change.
    fixture.chosen = notes.path();
    section.notesButton().click();
    section.refresh();
    EXPECT_EQ(fixture.folderAsked, 1);
    // Made afresh from the same path, so the comparison needs make() to give equal bytes for the
    // same folder each time.
    const QByteArray connected = NotesFolderBookmark::make(notes.path()).value();
    EXPECT_EQ(fixture.feature().configuration().notesBookmark, connected);
    EXPECT_EQ(section.notesButton().text(), "Change notes folder…");
    EXPECT_EQ(section.notesButton().accessibleName(), "Change notes folder…");
    EXPECT_FALSE(section.disconnectButton().isHidden());

    // Cancelled, then a choice that cannot be bookmarked: the first folder stays.
    struct Case {
        const char* name;
        // No value means the chooser was cancelled, which must leave the message empty; a path
        // that fails must set keptMessage.
        std::optional<QString> chosen;
        QString message;
    } const cases[] = {
        {"cancelled", std::nullopt, QString()},
        {"a folder gone meanwhile", other.filePath(QStringLiteral("gone")), keptMessage},
        {"a file, not a folder", other.filePath(QStringLiteral("note.md")), keptMessage},
    };
    // The file has to exist, or this case would only repeat the one for a missing path. "gone" is
    // never created.
    QFile file(other.filePath(QStringLiteral("note.md")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both failing cases expect the same text, so a message left by the first would let the
        // second pass without setting its own.
        fixture.feature().setMessage(QString());
        fixture.chosen = c.chosen;
        section.chooseNotesFolder();
        section.refresh();
        EXPECT_EQ(fixture.feature().configuration().notesBookmark, connected);
        EXPECT_EQ(fixture.feature().message(), c.message);
        EXPECT_EQ(section.notesButton().text(), "Change notes folder…");
    }

    // Disconnected: nothing kept, nothing deleted.
    section.disconnectButton().click();
    section.refresh();
    EXPECT_EQ(fixture.feature().configuration().notesBookmark, std::nullopt);
    EXPECT_EQ(section.notesButton().text(), "Choose optional notes folder…");
    EXPECT_TRUE(section.disconnectButton().isHidden());
    EXPECT_TRUE(QDir(notes.path()).exists());
}

TEST(BriefStorageSection, FoldersOpenWithoutAShellAndMovingWaitsForTheWorkSlot)
{
    BriefSettingsModel fixture;
    fixture.changeConfiguration([](BriefConfiguration& c) { c.root = QStringLiteral("~/Briefs/Work"); });
    BriefStorageSection section(SettingsPageModel::of(*fixture.model), fixture.feature(), fixture.services());
    EXPECT_EQ(section.folderValue().text(), "~/Briefs/Work") << "shown as stored";

    section.openButton().click();
    // The tilde is expanded for opening only: with a home of /home/u, the label keeps
    // "~/Briefs/Work" and the folder opened is /home/u/Briefs/Work.
    EXPECT_EQ(fixture.opened, QStringList{QDir::homePath() + QStringLiteral("/Briefs/Work")});

    EXPECT_TRUE(section.moveButton().isEnabled());
    // The coroutine has nothing to do; what matters is that the feature holds a task. That blocks
    // moving the folder but not opening it.
    fixture.feature().setTask(FeatureTask::start([](std::stop_token) -> QCoro::Task<> { co_return; }));
    section.refresh();
    EXPECT_FALSE(section.moveButton().isEnabled());
    EXPECT_TRUE(section.openButton().isEnabled());
    fixture.feature().setTask(std::nullopt);
    section.refresh();
    EXPECT_TRUE(section.moveButton().isEnabled());
}

TEST(BriefStorageSection, MatchingFieldsAndTheBackupSwitchStoreAsTheUserTypes)
{
    BriefSettingsModel fixture;
    BriefStorageSection section(SettingsPageModel::of(*fixture.model), fixture.feature(), fixture.services());
    EXPECT_EQ(section.domainField().accessibleName(), "Company email domain (optional)");
    EXPECT_EQ(section.managerField().accessibleName(), "Manager’s email (optional)");

    type(section.domainField(), QStringLiteral("ex"));
    // Read without a refresh, because typing writes straight to the configuration.
    EXPECT_EQ(fixture.feature().configuration().companyDomain, "ex") << "each keystroke is stored";
    type(section.managerField(), QStringLiteral("not an email"));
    EXPECT_EQ(fixture.feature().configuration().managerEmail, "not an email") << "nothing is validated";

    section.backupSwitch().click();
    EXPECT_TRUE(fixture.feature().configuration().includeInBackup);

    // Changes made elsewhere show in place.
    fixture.changeConfiguration([](BriefConfiguration& c) {
        c.companyDomain = QStringLiteral("example.com");
        c.includeInBackup = false;
    });
    section.refresh();
    EXPECT_EQ(section.domainField().text(), "example.com");
    EXPECT_FALSE(section.backupSwitch().isChecked());
}

TEST(BriefStorageSection, TheDiagnosticStatusShowsInOrangeOnlyWhenThereIsOne)
{
    BriefSettingsModel fixture;
    BriefStorageSection section(SettingsPageModel::of(*fixture.model), fixture.feature(), fixture.services());
    EXPECT_TRUE(section.diagnosticStatus().isHidden());
    EXPECT_EQ(section.revealButton().accessibleName(), "Reveal diagnostic logs");
    EXPECT_FALSE(section.revealButton().icon().isNull());

    fixture.feature().assistantState().setDiagnosticStatus(QStringLiteral("Diagnostic log could not be written."));
    section.refresh();
    EXPECT_FALSE(section.diagnosticStatus().isHidden());
    EXPECT_EQ(section.diagnosticStatus().text(), "Diagnostic log could not be written.");
    // Only red and blue are bounded, which leaves the exact shade of orange free to change.
    const QColor ink = section.diagnosticStatus().palette().color(QPalette::WindowText);
    EXPECT_GT(ink.red(), 200);
    EXPECT_LT(ink.blue(), 60);
}
