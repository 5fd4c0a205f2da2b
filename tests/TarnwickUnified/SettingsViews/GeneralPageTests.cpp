/*
 * Operates the general settings page through its own controls and checks what reaches the stored
 * settings and what the page then shows. Each test puts a page over a fixture's model and reads
 * the stored values back through the fixture. The tests keep showing apart from storing:
 * displaying a value must not rewrite it, hiding rows must not lose it, and unreadable input must
 * not replace it.
 */
#include "SettingsViews/GeneralPage.h"

#include "SettingsViews/SettingsSwitch.h"
#include "TarnwickUnified/SettingsViews/SettingsPagesFixture.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

TEST(GeneralPage, ParticipantsStepperShowsTheStoredMinimumHeldInRangeAndStoresOnlyWhenStepped)
{
    // storedAfterStep is what the settings hold after a single stepBy call, which need not be the
    // stored value plus the step.
    struct Case {
        qint64 stored;
        int shown;
        int step;
        qint64 storedAfterStep;
    };
    const Case cases[] = {
        {6, 6, 1, 7},
        {0, 1, 1, 2}, // the step starts from the shown value
        {-4, 1, -1, -4}, // at the floor a step down is no step
        {1500, 1000, -1, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Settings settings;
        // The cost feature is switched on because the stepper belongs to rows that are hidden
        // without it.
        settings.meetingCostEnabled = true;
        settings.meetingCostMinimumParticipants = c.stored;
        SettingsPagesModel fixture(settings);
        GeneralPage page(SettingsPageModel::of(*fixture.model), fixture.model->launchAtLogin());
        QSpinBox& stepper = page.participantsStepper();
        EXPECT_EQ(stepper.value(), c.shown);
        EXPECT_EQ(stepper.text(), QStringLiteral("%1 people").arg(c.shown));
        EXPECT_EQ(fixture.settings().meetingCostMinimumParticipants, c.stored) << "showing stores nothing";
        // Stepping works from the value held in range, not from the stored one. A stored 1500 is
        // shown as 1000, so one step down stores 999 and not 1499. With -4 the shown 1 cannot go
        // lower, nothing changes, and -4 stays stored.
        stepper.stepBy(c.step);
        EXPECT_EQ(fixture.settings().meetingCostMinimumParticipants, c.storedAfterStep);
    }
}

TEST(GeneralPage, CostRowsFollowTheSwitchAndKeepTheirValuesWhileHidden)
{
    // This fixture starts from default settings, which the numbers checked at the end depend on.
    SettingsPagesModel fixture;
    GeneralPage page(SettingsPageModel::of(*fixture.model), fixture.model->launchAtLogin());
    EXPECT_TRUE(page.costRows().isHidden()) << "off by default: only the switch row and the note";

    page.costSwitch().click();
    EXPECT_TRUE(fixture.settings().meetingCostEnabled);
    EXPECT_FALSE(page.costRows().isHidden());
    page.participantsStepper().stepBy(2);

    page.costSwitch().click();
    EXPECT_FALSE(fixture.settings().meetingCostEnabled);
    EXPECT_TRUE(page.costRows().isHidden());
    // The default minimum of 6 plus the two steps made while the rows were shown. Switching the
    // feature off must clear neither this nor the hourly rate.
    EXPECT_EQ(fixture.settings().meetingCostMinimumParticipants, 8);
    EXPECT_EQ(fixture.settings().meetingCostHourlyRateUSD, 75.0);
}

TEST(GeneralPage, RateFieldStoresOnlyANumberItCanRead)
{
    Settings settings;
    settings.meetingCostEnabled = true;
    SettingsPagesModel fixture(settings);
    GeneralPage page(SettingsPageModel::of(*fixture.model), fixture.model->launchAtLogin());
    QLineEdit& rate = page.rateField();
    EXPECT_EQ(rate.text(), QStringLiteral("75"));

    // The cases share one page and run in order, so each begins with the rate the previous one
    // left. That is why "twelve" and the empty text both expect 72.5.
    struct Case {
        QString typed;
        double stored;
        QString shownAfter;
    };
    // Numbers are written in the default locale, so the test also works where the decimal
    // separator is a comma.
    const QLocale locale;
    const Case cases[] = {
        {locale.toString(72.5), 72.5, locale.toString(72.5)},
        {QStringLiteral("twelve"), 72.5, locale.toString(72.5)},
        {QString(), 72.5, locale.toString(72.5)},
        {locale.toString(0), 0, QStringLiteral("0")}, // stored as entered; the estimate then shows nothing
        {locale.toString(90.25), 90.25, locale.toString(90.25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        rate.setText(c.typed);
        // setText does not emit editingFinished, so the signal is sent by hand to stand for the
        // user leaving the field.
        Q_EMIT rate.editingFinished();
        EXPECT_EQ(fixture.settings().meetingCostHourlyRateUSD, c.stored);
        EXPECT_EQ(rate.text(), c.shownAfter);
    }
}

// The switch reflects a startup entry on disk, so the test checks the file and the switch together
// and then changes the file behind the page's back.
TEST(GeneralPage, LaunchAtLoginWritesTheEntryShowsTheMessageAndReadsTheEntryBack)
{
    SettingsPagesModel fixture;
    GeneralPage page(SettingsPageModel::of(*fixture.model), fixture.model->launchAtLogin());
    SettingsSwitch& launch = page.launchAtLoginSwitch();
    EXPECT_FALSE(launch.isChecked());
    EXPECT_TRUE(page.loginMessageLabel().isHidden()) << "no message yet";

    launch.click();
    EXPECT_TRUE(QFile::exists(fixture.entryPath()));
    EXPECT_TRUE(launch.isChecked());
    EXPECT_FALSE(page.loginMessageLabel().isHidden());
    EXPECT_EQ(page.loginMessageLabel().text(), QStringLiteral("Launch at login enabled"));

    launch.click();
    EXPECT_FALSE(QFile::exists(fixture.entryPath()));
    EXPECT_FALSE(launch.isChecked());
    EXPECT_EQ(page.loginMessageLabel().text(), QStringLiteral("Launch at login disabled"));

    // Turned on elsewhere, then off in the desktop's startup settings: the
    // page reads the entry again when it is shown.
    ASSERT_TRUE(SMAppService(fixture.entryPath(), QStringLiteral("/usr/bin/pellmoor-calendar")).enable().hasValue());
    // The switch was off after the last click, so it can only read as on here if showing the page
    // reads the entry again.
    page.show();
    EXPECT_TRUE(launch.isChecked());
    page.hide();
    QFile entry(fixture.entryPath());
    // Appending keeps the entry that enable() wrote and adds one key at its end, so the file still
    // exists but no longer counts as on.
    ASSERT_TRUE(entry.open(QIODevice::Append));
    entry.write("X-GNOME-Autostart-enabled=false\n");
    // Closing flushes the line to disk, which has to happen before the page reads the file again.
    entry.close();
    page.show();
    EXPECT_FALSE(launch.isChecked()) << "an entry awaiting approval reads as off";
    EXPECT_EQ(page.loginMessageLabel().text(), QStringLiteral("Launch at login disabled")) << "until the next change";
}

TEST(GeneralPage, AssistantSwitchChangesOnlyTheMasterSwitch)
{
    Settings settings;
    // The two features get opposite values, so the test notices a master switch that turns its
    // features on as well as one that turns them off.
    settings.meetingPrepEnabled = true;
    settings.morningBriefEnabled = false;
    SettingsPagesModel fixture(settings);
    GeneralPage page(SettingsPageModel::of(*fixture.model), fixture.model->launchAtLogin());
    EXPECT_TRUE(page.assistantSwitch().isChecked());
    page.assistantSwitch().click();
    EXPECT_FALSE(fixture.settings().assistantEnabled);
    page.assistantSwitch().click();
    EXPECT_TRUE(fixture.settings().assistantEnabled);
    EXPECT_TRUE(fixture.settings().meetingPrepEnabled);
    EXPECT_FALSE(fixture.settings().morningBriefEnabled);
}
