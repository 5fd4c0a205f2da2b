/*
 * Checks the assistant choices on the welcome view: which switches start on, when Apply asks for
 * consent, and what reaches the live configuration. The view edits a draft of its own, and only
 * Apply carries it to the feature. Each test builds a BriefSettingsModel, then the view over it,
 * and compares view.draft() with fixture.feature().configuration(). The fixture's `consent` sets
 * the answer to the question, and `consentAsked` counts how often it was put.
 */
#include "SettingsViews/WelcomeAssistantView.h"

#include "SettingsViews/AssistantPreferencePicker.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Finds a switch by its exact text and throws when there is none, so a changed label ends the test
// with that label as the message.
SettingsSwitch& welcomeSwitch(QWidget& view, const char* title)
{
    for (SettingsSwitch* candidate : view.findChildren<SettingsSwitch*>()) {
        if (candidate->text() == QString::fromUtf8(title))
            return *candidate;
    }
    throw std::runtime_error(title);
}

// Takes the first push button found in the view, so it relies on Apply coming first.
QPushButton& welcomeApply(QWidget& view) { return *view.findChild<QPushButton*>(); }

bool welcomeAppliedShown(QWidget& view)
{
    // Reads isHidden() and not isVisible(): the views here are never shown, so isVisible() would
    // be false even for a label that is switched on.
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Assistant choices applied."))
            return !label->isHidden();
    }
    return false;
}

const char* const welcomeSharing = "Allow Claude/Codex to receive meeting context";
const char* const welcomeAutomatic = "Prepare automatically while the app runs";

} // namespace

TEST(WelcomeAssistantView, WithoutSavedChoicesSharingAndAutomaticStartOnInTheDraftOnly)
{
    BriefSettingsModel fixture;
    ASSERT_FALSE(fixture.feature().hasSavedAssistantConfiguration());
    const BriefConfiguration live = fixture.feature().configuration();
    // Both are off in the live configuration, so switches found on below can only come from the
    // draft.
    ASSERT_FALSE(live.allowCLI || live.automatic);
    WelcomeAssistantView view(fixture.model->settingsPersistence(), fixture.feature(), fixture.services());
    EXPECT_TRUE(welcomeSwitch(view, welcomeSharing).isChecked());
    EXPECT_TRUE(welcomeSwitch(view, welcomeAutomatic).isChecked());
    EXPECT_EQ(view.draft().order, live.order);
    EXPECT_EQ(fixture.feature().configuration(), live);
    EXPECT_FALSE(welcomeAppliedShown(view));
}

TEST(WelcomeAssistantView, SavedOffChoicesStayOffAndApplyWithoutSharingAsksNothing)
{
    BriefFeature::Injections injections;
    injections.configurationReader = [] {
        BriefConfiguration saved;
        saved.allowCLI = false;
        saved.automatic = false;
        return std::optional(saved);
    };
    // The injected reader stands in for a saved file and is handed over before
    // restoreConfiguration() makes the feature read it.
    BriefSettingsModel fixture({}, std::move(injections));
    fixture.feature().restoreConfiguration();
    ASSERT_TRUE(fixture.feature().hasSavedAssistantConfiguration());
    WelcomeAssistantView view(fixture.model->settingsPersistence(), fixture.feature(), fixture.services());
    EXPECT_FALSE(welcomeSwitch(view, welcomeSharing).isChecked());
    EXPECT_FALSE(welcomeSwitch(view, welcomeAutomatic).isChecked());

    // Only automatic preparation is turned on. Sharing stays off, so Apply has nothing to ask
    // consent for.
    welcomeSwitch(view, welcomeAutomatic).click();
    welcomeApply(view).click();
    EXPECT_EQ(fixture.consentAsked, 0);
    EXPECT_TRUE(fixture.feature().configuration().automatic);
    EXPECT_TRUE(welcomeAppliedShown(view));
}

TEST(WelcomeAssistantView, ApplyTakesTheDraftAfterConsentAndADeclineChangesNothing)
{
    BriefSettingsModel fixture;
    WelcomeAssistantView view(fixture.model->settingsPersistence(), fixture.feature(), fixture.services());
    const BriefConfiguration before = fixture.feature().configuration();
    QComboBox& picker = view.findChild<AssistantPreferencePicker*>()->comboBox();
    const int codex = picker.findData(QStringLiteral("codex"));
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the signal is sent by hand.
    picker.setCurrentIndex(codex);
    Q_EMIT picker.activated(codex);
    EXPECT_EQ(fixture.feature().configuration(), before) << "the picker edits the draft only";

    fixture.consent = true;
    welcomeApply(view).click();
    EXPECT_EQ(fixture.consentAsked, 1);
    const BriefConfiguration applied = fixture.feature().configuration();
    EXPECT_TRUE(applied.allowCLI);
    EXPECT_EQ(applied.order.front(), BriefWriter::codex);
    EXPECT_FALSE(applied.disabled.count(BriefWriter::codex));
    EXPECT_EQ(view.draft(), applied);
    EXPECT_TRUE(welcomeAppliedShown(view));

    // Sharing turned off elsewhere; the draft still has it on.
    fixture.changeConfiguration([](BriefConfiguration& c) { c.allowCLI = false; });
    const BriefConfiguration declinedBefore = fixture.feature().configuration();
    // The draft would turn sharing on again, so Apply asks a second time and the count goes from 1
    // to 2. This time the answer is no.
    fixture.consent = false;
    welcomeApply(view).click();
    EXPECT_EQ(fixture.consentAsked, 2);
    EXPECT_EQ(fixture.feature().configuration(), declinedBefore);
    EXPECT_TRUE(view.draft().allowCLI) << "the draft is kept for another try";
    EXPECT_TRUE(welcomeAppliedShown(view)) << "an earlier success stays said";
}

TEST(WelcomeAssistantView, ApplyNeedsMeetingPrepWithTheAssistant)
{
    BriefSettingsModel fixture;
    WelcomeAssistantView view(fixture.model->settingsPersistence(), fixture.feature(), fixture.services());
    EXPECT_TRUE(welcomeApply(view).isEnabled());
    // The view stays open while the settings change, so Apply must follow them at once. Either
    // switch being off is enough to disable it.
    fixture.changeSettings([](Settings& s) { s.meetingPrepEnabled = false; });
    EXPECT_FALSE(welcomeApply(view).isEnabled());
    fixture.changeSettings([](Settings& s) {
        s.meetingPrepEnabled = true;
        s.assistantEnabled = false;
    });
    EXPECT_FALSE(welcomeApply(view).isEnabled());
}
