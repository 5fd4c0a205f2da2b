/*
 * Checks the widget that chooses the preferred assistant, in both of its modes. Built with the
 * feature alone, a pick is written to the feature's configuration at once; built with a draft as
 * well, a pick changes that draft and is announced through draftChanged. Both tests inject a
 * counting function in place of the installation scan, which shows when a pick starts a new search
 * and when it does not.
 */
#include "SettingsViews/AssistantPreferencePicker.h"

#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"
#include "TestSupport/LoopbackClient.h"

#include <QComboBox>
#include <QLabel>
#include <QCoreApplication>

#include <atomic>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The user picks the option with `tag`, as the combo box reports it.
void pickAssistant(AssistantPreferencePicker& picker, const char* tag)
{
    QComboBox& combo = picker.comboBox();
    const int index = combo.findData(QString::fromLatin1(tag));
    ASSERT_GE(index, 0) << tag;
    combo.setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the user, so
    // the signal is sent by hand to complete the pick.
    Q_EMIT combo.activated(index);
}

// Asks isHidden() rather than isVisible(): the picker is never shown in these tests, so
// isVisible() would be false for its labels, while isHidden() still tells whether the summary
// itself was hidden.
bool pickerSummaryShown(AssistantPreferencePicker& picker)
{
    for (QLabel* label : picker.findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("First choice")) || label->text().startsWith(QStringLiteral("Calendar only")))
            return !label->isHidden();
    }
    return false;
}

// Counts the scans for installed assistants the feature starts.
BriefFeature::Injections countingScans(std::shared_ptr<std::atomic<int>> scans)
{
    BriefFeature::Injections injections;
    injections.installationScan = [scans](std::stop_token) {
        ++*scans;
        return std::vector<AssistantInstallation>{};
    };
    return injections;
}

} // namespace

TEST(AssistantPreferencePicker, LiveChoicesAreStoredAndAutomaticLooksForTheAssistantsAgain)
{
    const auto scans = std::make_shared<std::atomic<int>>(0);
    BriefSettingsModel fixture({}, countingScans(scans));
    fixture.changeConfiguration([](BriefConfiguration& c) {
        c.order = {BriefWriter::claude, BriefWriter::codex, BriefWriter::apple};
        c.disabled = {BriefWriter::codex};
        c.automaticAssistantPriority = true;
    });
    AssistantPreferencePicker picker(fixture.feature());
    EXPECT_EQ(picker.comboBox().currentText(), QStringLiteral("Automatic"));
    EXPECT_TRUE(pickerSummaryShown(picker));
    EXPECT_EQ(picker.comboBox().accessibleName(), QStringLiteral("Preferred assistant"));

    pickAssistant(picker, "codex");
    const BriefConfiguration& stored = fixture.feature().configuration();
    // Codex moves to the front and the others keep their order: claude, codex, apple becomes
    // codex, claude, apple. The pick also takes Codex off the disabled list.
    EXPECT_EQ(stored.order, (std::vector{BriefWriter::codex, BriefWriter::claude, BriefWriter::apple}));
    EXPECT_TRUE(stored.disabled.empty());
    EXPECT_FALSE(stored.automaticAssistantPriority);
    EXPECT_FALSE(pickerSummaryShown(picker)) << "a chosen writer hides the summary at once";
    // Lets queued work run first, so that a scan posted by the pick would be counted before the
    // zero is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(scans->load(), 0) << "only automatic ordering looks again";

    pickAssistant(picker, "automatic");
    EXPECT_TRUE(fixture.feature().configuration().automaticAssistantPriority);
    // Returning to automatic leaves the earlier pick at the front of the stored order.
    EXPECT_EQ(fixture.feature().configuration().order.front(), BriefWriter::codex);
    EXPECT_TRUE(pickerSummaryShown(picker));
    EXPECT_TRUE(spinUntil([&] { return scans->load() == 1; }));
}

TEST(AssistantPreferencePicker, DraftModeEditsTheHostsDraftAndNothingElse)
{
    const auto scans = std::make_shared<std::atomic<int>>(0);
    BriefSettingsModel fixture({}, countingScans(scans));
    // A copy, not a reference, so the comparison at the end is with the state before the picks.
    const BriefConfiguration live = fixture.feature().configuration();
    BriefConfiguration draft = live;
    draft.automaticAssistantPriority = false;
    draft.order = {BriefWriter::none, BriefWriter::claude};
    AssistantPreferencePicker picker(fixture.feature(), draft);
    int edits = 0;
    QObject::connect(&picker, &AssistantPreferencePicker::draftChanged, [&] { ++edits; });
    EXPECT_EQ(picker.comboBox().currentIndex(), -1) << "calendar only first matches no option";
    EXPECT_FALSE(pickerSummaryShown(picker));

    pickAssistant(picker, "apple");
    // Apple was not in the draft's order, so it is inserted in front and the two existing entries
    // move back.
    EXPECT_EQ(draft.order, (std::vector{BriefWriter::apple, BriefWriter::none, BriefWriter::claude}));
    pickAssistant(picker, "automatic");
    EXPECT_TRUE(draft.automaticAssistantPriority);
    EXPECT_TRUE(pickerSummaryShown(picker));
    EXPECT_EQ(edits, 2);

    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.feature().configuration(), live);
    EXPECT_EQ(scans->load(), 0) << "a draft starts no discovery";
}
