/*
 * Checks the settings section that holds the switch for sharing meeting context and the assistant
 * picker. Turning the switch on may first ask for consent, which the fixture answers and counts,
 * and only then is allowCLI written. The first two tests therefore compare how often consent was
 * asked, what is stored and what the switch shows. The last one changes the feature from outside
 * and calls refresh(), which has to update the existing widgets.
 */
#include "SettingsViews/AssistantSharingSection.h"

#include "SettingsViews/AssistantPreferencePicker.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

SettingsSwitch& sharingSwitch(QWidget& section) { return *section.findChild<SettingsSwitch*>(); }

} // namespace

TEST(AssistantSharingSection, TurningSharingOnAsksFirstAndADeclineWritesNothing)
{
    BriefSettingsModel fixture;
    ASSERT_FALSE(fixture.feature().configuration().allowCLI);
    AssistantSharingSection section(fixture.feature(), fixture.services());
    SettingsSwitch& sharing = sharingSwitch(section);
    EXPECT_EQ(sharing.accessibleName(), QStringLiteral("Share meeting context"));

    fixture.consent = false;
    sharing.click();
    EXPECT_EQ(fixture.consentAsked, 1);
    EXPECT_FALSE(fixture.feature().configuration().allowCLI);
    EXPECT_FALSE(sharing.isChecked()) << "the switch returns to off quietly";

    // The declined click left the switch off, so this click is again an attempt to turn it on and
    // has to ask a second time.
    fixture.consent = true;
    sharing.click();
    EXPECT_EQ(fixture.consentAsked, 2);
    EXPECT_TRUE(fixture.feature().configuration().allowCLI);
    EXPECT_TRUE(sharing.isChecked());

    sharing.click();
    EXPECT_EQ(fixture.consentAsked, 2) << "switching off never asks";
    EXPECT_FALSE(fixture.feature().configuration().allowCLI);
}

// Each row gives the two preparation settings, then the expected number of questions and the
// expected end state. Either setting alone is enough to bring up the question; with both off the
// click neither asks nor stores anything.
TEST(AssistantSharingSection, ConsentIsAskedOnlyWhileAssistantPreparationIsOnAndSharingIsStoredOff)
{
    struct Case {
        const char* name;
        bool meetingPrep;
        bool morningBrief;
        bool storedOnMeanwhile;
        int asked;
        bool shared;
    } cases[] = {
        {"meeting prep on", true, false, false, 1, true},
        {"morning brief alone", false, true, false, 1, true},
        {"both off: no alert, stays off", false, false, false, 0, false},
        {"turned on elsewhere meanwhile", true, true, true, 0, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Settings settings;
        settings.meetingPrepEnabled = test.meetingPrep;
        settings.morningBriefEnabled = test.morningBrief;
        BriefSettingsModel fixture(settings);
        fixture.consent = true;
        AssistantSharingSection section(fixture.feature(), fixture.services());
        // Stored after the section was built and without refresh(), so the switch still shows off
        // when it is clicked. The click must go by the stored value: it asks nothing and ends with
        // sharing on, instead of toggling it off.
        if (test.storedOnMeanwhile)
            fixture.changeConfiguration([](BriefConfiguration& c) { c.allowCLI = true; }); // not refreshed yet
        sharingSwitch(section).click();
        EXPECT_EQ(fixture.consentAsked, test.asked);
        EXPECT_EQ(fixture.feature().configuration().allowCLI, test.shared);
        EXPECT_EQ(sharingSwitch(section).isChecked(), test.shared);
    }
}

TEST(AssistantSharingSection, PickerAndDiscoveryFollowTheFeatureInPlace)
{
    BriefSettingsModel fixture;
    AssistantSharingSection section(fixture.feature(), fixture.services());
    auto* picker = section.findChild<AssistantPreferencePicker*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->width(), 180);
    const auto labels = section.findChildren<QLabel*>();
    // More than one label may carry this text, so hidden ones are passed over to reach the title
    // that is on display.
    const auto titled = std::find_if(labels.begin(), labels.end(),
        [](QLabel* label) { return label->text() == QStringLiteral("Preferred assistant") && !label->isHidden(); });
    ASSERT_NE(titled, labels.end());
    EXPECT_EQ((*titled)->buddy(), &picker->comboBox()) << "the row's title labels the picker";

    fixture.feature().assistantState().setAssistantDiscoverySummary(QStringLiteral("Found Claude."));
    fixture.changeConfiguration([](BriefConfiguration& c) {
        c.automaticAssistantPriority = false;
        c.order = {BriefWriter::codex, BriefWriter::claude};
    });
    section.refresh();
    EXPECT_EQ(picker->comboBox().currentText(), QStringLiteral("Codex"));
    // The same pointer as before refresh() shows that the picker was updated and not built anew.
    EXPECT_EQ(section.findChild<AssistantPreferencePicker*>(), picker);
    // The labels are collected again, so the check also holds if refresh() adds the one with the
    // summary.
    const auto after = section.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(after.begin(), after.end(),
        [](QLabel* label) { return label->text() == QStringLiteral("Found Claude."); }));
}
