/*
 * Operates the adaptive preparation block of the settings over an AppModel and checks that its
 * controls follow what the model publishes. SettingsBlockTest builds the block in a parent window.
 * A test either publishes an altered workspace directly, to see how the rows react, or uses a
 * control and calls fixture.settle() before reading the outcome of queued work. The editor test
 * follows the Manage button through the model to the sheet and back, and looks for traces of an
 * abandoned edit.
 */
#include "SettingsViews/AdaptivePrepSettings.h"

#include "AdaptiveStorage/AdaptiveSync.h"
#include "AdaptiveViews/AdaptiveSheetBinding.h"
#include "AdaptiveViews/MeetingTypeEditor.h"
#include "AppModel/AdaptiveFeatures.h"
#include "AppModel/SettingsPersistence.h"
#include "TarnwickUnified/AdaptiveViews/AdaptiveViewsModel.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TestSupport/LoopbackClient.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tarnwick::testing {
namespace {

// The member order matters. The block's initializer uses the model and the window, so both are
// declared before it; on destruction the window goes first and deletes the block while the model
// still exists.
struct SettingsBlockTest : ::testing::Test {
    AdaptiveEditingModel fixture;
    AppModel& model = *fixture.model;
    QWidget window;
    AdaptivePrepSettings* block = new AdaptivePrepSettings(model.settingsPersistence(), model.adaptiveLifecycle(),
        model.adaptiveFeatures(), [this](QWidget& host) { return AdaptiveSheetBinding::recipeEditor(host, model); },
        &window); // owned by the window

    SettingsBlockTest()
    {
        // A calendar with a verified account, whose workspace the editor opens on.
        CalendarInfo work{.id = QStringLiteral("work"), .title = QStringLiteral("Work")};
        // The block already exists here, since member initializers run before the constructor's
        // body; it meets this calendar as a change to a running model.
        work.accountID = QStringLiteral("acct-1");
        model.setCalendars({work});
    }

    // Returns a copy, so a test can edit it freely; nothing changes in the model until the copy
    // goes through publish().
    std::optional<AdaptiveWorkspace> published() const { return fixture.adaptive().adaptiveWorkspace(); }
    void publish(std::optional<AdaptiveWorkspace> workspace) const { fixture.adaptive().setAdaptiveWorkspace(std::move(workspace)); }
};

TEST_F(SettingsBlockTest, TheWorkspaceRowsShowOnlyWhileAWorkspaceIsPublished)
{
    // isHidden() reads the widget's own flag and so works although this test never shows the
    // window, where isVisible() would be false for everything.
    EXPECT_FALSE(block->workspaceGroup().isHidden());
    EXPECT_EQ(block->retentionPicker().currentText(), QStringLiteral("7 days"));
    EXPECT_FALSE(block->onDeviceStatus().text().isEmpty());

    publish(std::nullopt);
    EXPECT_TRUE(block->workspaceGroup().isHidden());
    for (QWidget* shown : std::initializer_list<QWidget*>{
             &block->adaptiveSwitch(), &block->manageButton(), &block->syncStatus(), &block->setUpSyncButton()})
        EXPECT_FALSE(shown->isHidden());
    // A fixed text, whatever the library holds.
    EXPECT_FALSE(block->findChildren<QLabel*>().empty());
    const auto labels = block->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) { return label->text() == QStringLiteral("9 built-in"); }));

    // A retention that is none of the choices selects none.
    AdaptiveWorkspace odd = fixture.workspace;
    // No choice stands for 14 days, so the picker must show an empty selection and not a
    // neighbouring value.
    odd.retentionDays = 14;
    publish(odd);
    EXPECT_EQ(block->retentionPicker().currentIndex(), -1);
}

TEST_F(SettingsBlockTest, SwitchesMoveOnlyOnceTheModelPublishesTheChange)
{
    // The click asks for a change but must not move the switch yet. It turns on after settle(),
    // when the workspace with the new value has been published.
    block->onDeviceSwitch().click();
    EXPECT_FALSE(block->onDeviceSwitch().isChecked());
    fixture.settle();
    ASSERT_TRUE(published());
    EXPECT_TRUE(published()->onDeviceEnabled);
    EXPECT_TRUE(block->onDeviceSwitch().isChecked());

    // Refused while an update is prepared: the old position stays.
    EXPECT_TRUE(runTask(model.manualPersistence().drain()));
    block->onDeviceSwitch().click();
    fixture.settle();
    EXPECT_TRUE(block->onDeviceSwitch().isChecked());
    // Ends the drain, so the steps below run against a model that takes changes again.
    model.manualPersistence().resume();
    model.manualPersistence().discardFailures();

    // The adaptive switch changes that one setting only.
    Settings before = model.settings();
    block->adaptiveSwitch().click();
    EXPECT_FALSE(model.settings().adaptivePrepEnabled);
    before.adaptivePrepEnabled = false;
    // Compares the whole settings with the earlier copy, altered in one field, so a side effect on
    // another setting fails here.
    EXPECT_EQ(model.settings(), before);
    EXPECT_FALSE(block->adaptiveSwitch().isChecked());
    EXPECT_FALSE(block->workspaceGroup().isHidden());

    // A longer retention needs consent; with none given the stored one still shows.
    block->retentionPicker().setCurrentIndex(1);
    // setCurrentIndex() does not emit activated, which Qt keeps for a user's choice, so the signal
    // is sent by hand. The picker must then return from index 1 to the stored 7 days.
    Q_EMIT block->retentionPicker().activated(1);
    fixture.settle();
    EXPECT_EQ(published()->retentionDays, 7);
    EXPECT_EQ(block->retentionPicker().currentText(), QStringLiteral("7 days"));
}

// The second computer joins with the first one's workspace ID: it is shown,
// selectable, once the workspace has sync settings, and names the partition
// the workspace joined when it joined another's.
TEST_F(SettingsBlockTest, TheWorkspaceIDIsShownToCopyOnceSyncIsSetUp)
{
    ASSERT_TRUE(published());
    EXPECT_TRUE(block->syncWorkspaceID().isHidden()) << "nothing to share before set-up";

    AdaptiveWorkspace workspace = *published();
    // No partition is set yet, so the label falls back to the workspace's own ID.
    workspace.syncPolicy = PrepSyncPolicy{.namespace_ = QStringLiteral("acct")};
    publish(workspace);
    QLabel& shown = block->syncWorkspaceID();
    EXPECT_FALSE(shown.isHidden());
    EXPECT_EQ(shown.text(), QStringLiteral("Workspace ID: ") + workspace.id.toString(QUuid::WithoutBraces));
    EXPECT_TRUE(shown.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(shown.textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));

    // The status line says it too, to a screen reader that reads it.
    const auto spoken = [&] {
        return QAccessible::queryAccessibleInterface(&block->syncStatus())->text(QAccessible::Description);
    };
    EXPECT_EQ(spoken(), shown.text());

    const QUuid joined = QUuid::createUuid();
    // The same copy is published again with only the partition added, so the new text can come
    // from nothing else.
    workspace.syncPolicy->partitionID = joined;
    publish(workspace);
    EXPECT_EQ(shown.text(), QStringLiteral("Workspace ID: ") + joined.toString(QUuid::WithoutBraces));
    EXPECT_EQ(spoken(), shown.text());
}

TEST_F(SettingsBlockTest, SyncSetupInABuildWithoutSyncSaysSo)
{
    block->setUpSyncButton().click();
    fixture.settle();
    EXPECT_EQ(block->syncStatus().text(), AdaptiveSync::notIncludedStatus);
    EXPECT_EQ(model.adaptiveLifecycle().message(), AdaptiveSync::notIncludedMessage);
}

TEST_F(SettingsBlockTest, ManageOpensTheEditorAndEscapeClosesItWithoutSaving)
{
    window.show();
    block->manageButton().click();
    // The editor may appear only after queued work has run, so the test waits for the model to
    // hold one before it asks for the sheet.
    ASSERT_TRUE(spinUntil([&] { return fixture.adaptive().editor(); }));
    auto* editor = qobject_cast<MeetingTypeEditor*>(block->editorSheet().sheet());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);

    editor->nameField().setText(QStringLiteral("Not kept"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(editor, &escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(fixture.adaptive().editor());
    EXPECT_EQ(block->editorSheet().sheet(), nullptr);
    // The typed name must leave neither a stored recipe nor a change waiting to be saved.
    EXPECT_TRUE(published()->recipes.empty());
    EXPECT_EQ(model.manualPersistence().pendingCount(), 0);
}

} // namespace
} // namespace tarnwick::testing
