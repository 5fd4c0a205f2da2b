/*
 * Tests the page that edits the morning brief's instructions, hosted in BriefSettingsView over a
 * fixture model. The editor and the feature's prompt text mirror each other, while the ledger
 * holds the saved versions, oldest first. Typing or picking an earlier version changes the text
 * alone; Save and Reset each append a version. Saving from a button finishes after the click
 * returns, so those tests process events until the ledger shows the result.
 */
#include "SettingsViews/MorningPromptSettings.h"

#include "MorningBrief/MorningPromptVersion.h"
#include "SettingsViews/BriefSettingsView.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"
#include "TestSupport/AwaitTask.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Processes events until the condition holds or five seconds have passed. The condition is asked
// once more at the end, so one met during the last pass still counts. It is called many times and
// should have no side effects.
bool promptEventually(const std::function<bool()>& holds)
{
    const QDeadlineTimer deadline(5000);
    while (!holds() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return holds();
}

// The instructions page inside its host, shown.
struct PromptPage {
    explicit PromptPage(BriefSettingsModel& fixture)
        : view(BriefSettingsView::Model::of(*fixture.model), fixture.feature(), SettingsPage::briefCustomization, [](SettingsPage) {},
              fixture.services())
    {
        view.show();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    MorningPromptSettings& page() { return *view.findChild<MorningPromptSettings*>(); }
    QPushButton& button(const QString& text)
    {
        // Matches the button's text exactly, including any "&" in it. A missing button throws,
        // which GoogleTest reports as a failure of the running test instead of going on with a
        // null pointer.
        for (QPushButton* button : page().findChildren<QPushButton*>())
            if (button->text() == text)
                return *button;
        throw std::runtime_error("no button " + text.toStdString());
    }

    BriefSettingsView view;
};

// Keeps the ledger's order, so comparing two results shows added, removed and reordered versions
// alike.
std::vector<QUuid> promptIDs(const MorningBriefFeature& feature)
{
    std::vector<QUuid> ids;
    for (const MorningPromptVersion& version : feature.ledger().prompts)
        ids.push_back(version.id);
    return ids;
}

} // namespace

TEST(MorningPromptSettings, TheEditorAndThePromptTextFollowEachOther)
{
    BriefSettingsModel fixture;
    PromptPage prompt(fixture);
    QPlainTextEdit& editor = prompt.page().editor();
    EXPECT_EQ(editor.accessibleName(), QStringLiteral("Morning brief editorial instructions"));
    EXPECT_EQ(editor.height(), 180);
    EXPECT_EQ(editor.toPlainText(), MorningPromptVersion::defaultText());

    // Typing edits the text and stores nothing.
    editor.clear();
    editor.insertPlainText(QStringLiteral("Lead with risks."));
    EXPECT_EQ(fixture.morning().promptText(), QStringLiteral("Lead with risks."));
    EXPECT_TRUE(fixture.morning().ledger().prompts.empty());

    // A text from the feature replaces the editor's and keeps the cursor where it was.
    QTextCursor cursor = editor.textCursor();
    // Position 4 lies just after "Lead", within both the old and the new text, so it stays valid
    // after the replacement. Setting plain text alone would send the cursor back to the start.
    cursor.setPosition(4);
    editor.setTextCursor(cursor);
    fixture.morning().setPromptText(QStringLiteral("Lead with decisions."));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Lead with decisions."));
    EXPECT_EQ(editor.textCursor().position(), 4);
}

TEST(MorningPromptSettings, PreviousVersionsListsTheNewestFirstAndChoosingOneOnlyFillsTheEditor)
{
    BriefSettingsModel fixture;
    PromptPage prompt(fixture);
    EXPECT_FALSE(prompt.page().previousVersions().isEnabled()) << "no saved version";
    EXPECT_EQ(prompt.page().previousVersions().popupMode(), QToolButton::InstantPopup);

    fixture.selectAccountCalendar();
    // Each save is awaited before the next begins, which fixes the ledger's order as First,
    // Second, Third.
    for (const QString text : {"First", "Second", "Third"})
        ASSERT_TRUE(await(fixture.morning().savePromptVersion(text, false)).hasValue()) << text.toStdString();
    const std::vector<QUuid> stored = promptIDs(fixture.morning());
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(prompt.page().previousVersions().isEnabled());
    const QList<QAction*> entries = prompt.page().versionsMenu().actions();
    ASSERT_EQ(entries.size(), 3);
    // The menu runs against the ledger: its first entry carries the last stored ID, stored[2], and
    // its last entry stored[0].
    EXPECT_EQ(entries[0]->data().toUuid(), stored[2]);
    EXPECT_EQ(entries[1]->data().toUuid(), stored[1]);
    EXPECT_EQ(entries[2]->data().toUuid(), stored[0]);
    // An entry is titled with its creation time in local time and the default locale's short
    // format. Versions saved within a minute can share a title, so the entries are told apart by
    // the ID in their data.
    const QString title = QLocale().toString(
        fixture.morning().ledger().prompts.front().createdAt.toDateTime().toLocalTime(), QLocale::ShortFormat);
    EXPECT_EQ(entries[2]->text(), title);

    entries[2]->trigger();
    EXPECT_EQ(prompt.page().editor().toPlainText(), QStringLiteral("First"));
    EXPECT_EQ(fixture.morning().promptText(), QStringLiteral("First"));
    // Gives a save queued by the choice time to run, so that an unwanted one would show in the
    // ledger.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(promptIDs(fixture.morning()), stored) << "choosing a version saves nothing";
}

TEST(MorningPromptSettings, SaveStoresTheEditorsTextAndResetTheBuiltInTextWhateverTheEditorHolds)
{
    BriefSettingsModel fixture;
    fixture.selectAccountCalendar();
    PromptPage prompt(fixture);
    MorningBriefFeature& morning = fixture.morning();
    QPlainTextEdit& editor = prompt.page().editor();
    // Returns a copy of the ledger's last version, or nothing while the ledger is empty, so the
    // wait below can ask before the first save has ended.
    const auto latest = [&]() -> std::optional<MorningPromptVersion> {
        if (morning.ledger().prompts.empty())
            return std::nullopt;
        return morning.ledger().prompts.back();
    };

    editor.setPlainText(QStringLiteral("Lead with risks."));
    prompt.button(QStringLiteral("Save instructions")).click();
    // Asserted, because the lines below read the latest version without checking that there is
    // one.
    ASSERT_TRUE(promptEventually([&] { return latest() && latest()->text == QStringLiteral("Lead with risks."); }));
    EXPECT_FALSE(latest()->usesDefault);
    const auto message = prompt.page().findChild<QLabel*>(QStringLiteral("morningPromptMessage"));
    EXPECT_EQ(message->text(), QStringLiteral("Prompt saved. It applies to the next refresh."));
    EXPECT_TRUE(message->isVisibleTo(&prompt.page()));
    EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Differs from both the saved text and the built-in one, so the version that Reset stores
    // cannot have come from the editor.
    editor.setPlainText(QStringLiteral("Something else entirely."));
    // Counted before the click: one version is stored by now, and the reset is done when there are
    // two.
    const std::size_t before = morning.ledger().prompts.size();
    prompt.button(QStringLiteral("Reset to default")).click();
    ASSERT_TRUE(promptEventually([&] { return morning.ledger().prompts.size() == before + 1; }));
    EXPECT_EQ(latest()->text, MorningPromptVersion::defaultText());
    EXPECT_TRUE(latest()->usesDefault);
    EXPECT_EQ(editor.toPlainText(), MorningPromptVersion::defaultText()) << "the saved text comes back into the editor";
}
