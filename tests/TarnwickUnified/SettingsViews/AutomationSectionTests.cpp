/*
 * Builds an AutomationSection on the settings persistence and brief feature of a
 * BriefSettingsModel, then compares what its widgets show with what the feature's configuration
 * holds. Starting values are set before the section is constructed; where a test changes state
 * later and reads visibility again, it calls section.refresh() in between. Apart from the lead
 * picker, controls are looked up by their wording, so a renamed label ends the test with an
 * exception naming it. Visibility is asked with isVisibleTo(&section), which gives a useful answer
 * although the section itself is never shown.
 */
#include "SettingsViews/AutomationSection.h"

#include "SettingsViews/SettingsSwitch.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Searches the whole subtree and returns the first match, hidden widgets included, so a test can
// hold a row and then assert that it is hidden. Widget needs a text() that stays fixed as its
// label. A missing control throws, because a reference has no null to return.
template <typename Widget>
Widget& automationControl(QWidget& section, const QString& name)
{
    for (Widget* found : section.findChildren<Widget*>())
        if (found->accessibleName() == name || found->text() == name)
            return *found;
    throw std::runtime_error("no control " + name.toStdString());
}

// Compares the accessible name alone: the text() of a QTimeEdit is the time it displays, which
// changes with its value.
QTimeEdit& automationPicker(QWidget& section, const QString& name)
{
    for (QTimeEdit* found : section.findChildren<QTimeEdit*>())
        if (found->accessibleName() == name)
            return *found;
    throw std::runtime_error("no picker " + name.toStdString());
}

// Relies on the section holding a combo box and takes the first one found; a second combo box in
// the section would need a lookup by name here.
QComboBox& leadPicker(QWidget& section)
{
    return *section.findChild<QComboBox*>();
}

// Item texts in list order, so one comparison covers wording, order and count.
QStringList leadLabels(QComboBox& picker)
{
    QStringList labels;
    for (int i = 0; i < picker.count(); ++i)
        labels << picker.itemText(i);
    return labels;
}

// These must match the section's accessible names character for character, including the middle
// dot and the curved apostrophe.
const QString morningName = QStringLiteral("Morning brief · weekdays");
const QString previewName = QStringLiteral("Tomorrow preview");
const QString previewSwitchName = QStringLiteral("Prepare tomorrow’s first three meetings");

} // namespace

// With automatic off, the note and the schedule rows go whatever the other switches say. The
// preview time needs meeting prep as well as the preview: in "meeting prep off" the preview is
// true, yet its switch and its time are both expected hidden.
TEST(AutomationSection, RowsFollowAutomaticTheAppSwitchesAndThePreview)
{
    struct Case {
        const char* name;
        bool automatic;
        bool meetingPrep;
        bool morning;
        bool preview;
        bool note; // the note and the schedule group
        bool morningTime;
        bool previewRows; // the preview switch and the schedule caption
        bool previewTime;
    };
    const Case cases[] = {
        {"all on", true, true, true, true, true, true, true, true},
        {"preview off", true, true, true, false, true, true, true, false},
        {"morning brief off", true, true, false, true, true, false, true, true},
        {"meeting prep off", true, false, true, true, true, true, false, false},
        {"both off: the group is empty", true, false, false, true, true, false, false, false},
        {"automatic off", false, true, true, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        // Two of the inputs live in Settings and go in through the constructor; the other two live
        // in the feature's BriefConfiguration, which can be changed once the model exists.
        settings.meetingPrepEnabled = c.meetingPrep;
        settings.morningBriefEnabled = c.morning;
        BriefSettingsModel fixture(settings);
        fixture.changeConfiguration([&](BriefConfiguration& config) {
            config.automatic = c.automatic;
            config.tomorrowPreview = c.preview;
        });
        AutomationSection section(fixture.model->settingsPersistence(), fixture.feature());

        const QLabel& note = automationControl<QLabel>(section, QStringLiteral("Runs while Pellmoor is open. If your "
                                                                               "computer is asleep, preparation can "
                                                                               "resume after waking."));
        // isVisible() would be false for each of these rows, since the section was never shown;
        // isVisibleTo() asks whether a row would appear if the section did.
        EXPECT_EQ(note.isVisibleTo(&section), c.note);
        EXPECT_EQ(automationPicker(section, morningName).isVisibleTo(&section), c.morningTime);
        EXPECT_EQ(automationControl<SettingsSwitch>(section, previewSwitchName).isVisibleTo(&section), c.previewRows);
        EXPECT_EQ(automationPicker(section, previewName).isVisibleTo(&section), c.previewTime);
        // The status label is found by the text the feature reports for this configuration, so the
        // lookup also fails when the label says something else.
        EXPECT_EQ(automationControl<QLabel>(section, fixture.feature().automationStatus()).isVisibleTo(&section), true);
        EXPECT_TRUE(automationControl<SettingsSwitch>(section, QStringLiteral("Meeting reminders")).isVisibleTo(&section));
    }
}

TEST(AutomationSection, RetryStorageShowsWhilePausedAndClearsThePause)
{
    BriefSettingsModel fixture;
    AutomationSection section(fixture.model->settingsPersistence(), fixture.feature());
    // The button exists while hidden, and this reference is used across two refreshes, so the
    // section has to update its widgets rather than rebuild them.
    auto& retry = automationControl<QPushButton>(section, QStringLiteral("Retry storage"));
    EXPECT_FALSE(retry.isVisibleTo(&section));

    fixture.feature().setDiskPaused(true);
    section.refresh();
    // Stops here when the button is hidden: click() works on hidden buttons too, so the rest could
    // pass without the button ever appearing.
    ASSERT_TRUE(retry.isVisibleTo(&section));
    retry.click();
    section.refresh();

    EXPECT_FALSE(fixture.feature().diskPaused());
    EXPECT_FALSE(retry.isVisibleTo(&section));
}

TEST(AutomationSection, TimePickersShowStoredMinutesAndStoreTheChosenTime)
{
    BriefSettingsModel fixture;
    fixture.changeConfiguration([](BriefConfiguration& c) {
        c.tomorrowPreview = true;
        c.previewMinutes = 1440;
    });
    AutomationSection section(fixture.model->settingsPersistence(), fixture.feature());
    QTimeEdit& morning = automationPicker(section, morningName);
    QTimeEdit& preview = automationPicker(section, previewName);
    EXPECT_EQ(morning.time(), QTime(7, 15));
    // QTime has no 24:00, so 1440 has to appear as 0:00.
    EXPECT_EQ(preview.time(), QTime(0, 0)) << "1440 is midnight of the next day";
    // If filling the picker stored its value, 1440 would turn into 0 as soon as the section was
    // built.
    EXPECT_EQ(fixture.feature().configuration().previewMinutes, 1440) << "showing stores nothing";

    morning.setTime(QTime(8, 40));
    preview.setTime(QTime(0, 5));

    // Times are stored as minutes after midnight: 8 × 60 + 40 = 520. The preview's 0:05 becomes 5,
    // not 1445, although the value before it was 1440.
    EXPECT_EQ(fixture.feature().configuration().morningMinutes, 520);
    EXPECT_EQ(fixture.feature().configuration().previewMinutes, 5);
}

TEST(AutomationSection, LeadPickerListsTheStoredValueUntilAPresetIsChosenAndKeepsItWhileOff)
{
    BriefSettingsModel fixture;
    fixture.changeConfiguration([](BriefConfiguration& c) {
        c.notifications = true;
        c.notificationLeadMinutes = 45;
    });
    AutomationSection section(fixture.model->settingsPersistence(), fixture.feature());
    QComboBox& lead = leadPicker(section);
    EXPECT_EQ(lead.accessibleName(), QStringLiteral("Notify before meeting"));
    const QStringList presets{QStringLiteral("At start"), QStringLiteral("1 minute before"),
        QStringLiteral("2 minutes before"), QStringLiteral("5 minutes before"), QStringLiteral("10 minutes before"),
        QStringLiteral("15 minutes before"), QStringLiteral("30 minutes before"), QStringLiteral("60 minutes before")};
    // The stored 45 is no preset, so it joins the list in order of minutes: after 30 at index 6
    // and before 60, which moves from index 7 to 8.
    QStringList withStored = presets;
    withStored.insert(7, QStringLiteral("45 minutes before"));
    EXPECT_EQ(leadLabels(lead), withStored);
    EXPECT_EQ(lead.currentText(), QStringLiteral("45 minutes before"));

    // QComboBox emits activated for a user's choice and not for setCurrentIndex(), so the test
    // emits it itself. The index is looked up by the item's data, the lead in minutes.
    lead.activated(lead.findData(QVariant::fromValue<qlonglong>(10)));
    section.refresh();
    EXPECT_EQ(fixture.feature().configuration().notificationLeadMinutes, 10);
    EXPECT_EQ(leadLabels(lead), presets);
    EXPECT_EQ(lead.currentText(), QStringLiteral("10 minutes before"));

    // Reminders start on in this test, so the click turns them off.
    automationControl<SettingsSwitch>(section, QStringLiteral("Meeting reminders")).click();
    section.refresh();
    EXPECT_FALSE(fixture.feature().configuration().notifications);
    EXPECT_FALSE(lead.isVisibleTo(&section));
    EXPECT_EQ(fixture.feature().configuration().notificationLeadMinutes, 10) << "off keeps the last choice";
}

TEST(AutomationSection, RemindersSwitchShowsOnlyWhatThePermissionAllowed)
{
    struct Case {
        const char* name;
        bool withCenter;
        Result<bool, QString> answer;
        bool on;
        QString message;
    };
    // The last case's answer is never handed to anything, since there is no centre to give it; its
    // true shows that the missing centre decides the outcome.
    const Case cases[] = {
        {"granted", true, true, true, QString()},
        {"refused", true, false, false, QString()},
        {"no notification centre", false, true, false, QStringLiteral("Notification permission is unavailable.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto center = c.withCenter ? std::make_shared<MemoryBriefReminderCenter>() : nullptr;
        if (center)
            center->authorizationAnswer = c.answer;
        BriefSettingsModel fixture({}, {}, center);
        AutomationSection section(fixture.model->settingsPersistence(), fixture.feature());
        auto& reminders = automationControl<SettingsSwitch>(section, QStringLiteral("Meeting reminders"));

        reminders.click();
        // Events are handled before the refresh, so that an answer delivered through the event
        // loop is stored by the time the widgets are read.
        QCoreApplication::processEvents();
        section.refresh();

        EXPECT_EQ(fixture.feature().configuration().notifications, c.on);
        // After a refusal the switch must be back at off although the click asked for on. A
        // refusal leaves no message, whereas a missing centre explains itself.
        EXPECT_EQ(reminders.isChecked(), c.on);
        EXPECT_EQ(leadPicker(section).isVisibleTo(&section), c.on);
        EXPECT_EQ(fixture.feature().message(), c.message);
    }
}
