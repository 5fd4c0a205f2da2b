/*
 * Checks how the meeting prep section maps its switches to the settings and to the brief
 * configuration, and which rows it shows for them. Tests set up a BriefSettingsModel first and
 * build the section over it, then click a switch or read the rows. The section is never shown on
 * screen, so visibility is asked relative to it.
 */
#include "SettingsViews/MeetingPrepSection.h"

#include "SettingsViews/SettingsSwitch.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

SettingsSwitch& prepSwitch(QWidget& section, const QString& title)
{
    // Throwing on a missing title lets callers use the reference directly, and the failure names
    // the switch.
    for (SettingsSwitch* found : section.findChildren<SettingsSwitch*>())
        if (found->text() == title)
            return *found;
    throw std::runtime_error("no switch " + title.toStdString());
}

bool prepTextShown(QWidget& section, const QString& text)
{
    for (QLabel* label : section.findChildren<QLabel*>())
        if (label->text() == text)
            return label->isVisibleTo(&section);
    return false;
}

} // namespace

TEST(MeetingPrepSection, TurningOnEnablesTheBriefsAndTurningOffLeavesThemEnabled)
{
    Settings settings;
    settings.meetingPrepEnabled = false;
    BriefSettingsModel fixture(settings);
    // Both switches start off, so only the click below can account for the configuration being
    // enabled.
    fixture.changeConfiguration([](BriefConfiguration& c) { c.enabled = false; });
    MeetingPrepSection section(SettingsPageModel::of(*fixture.model), fixture.feature());
    SettingsSwitch& enable = prepSwitch(section, QStringLiteral("Enable meeting prep"));
    ASSERT_FALSE(enable.isChecked());

    enable.click();
    EXPECT_TRUE(fixture.settings().meetingPrepEnabled);
    EXPECT_TRUE(fixture.feature().configuration().enabled);

    enable.click();
    section.refresh();
    EXPECT_FALSE(fixture.settings().meetingPrepEnabled);
    EXPECT_TRUE(fixture.feature().configuration().enabled) << "switching off keeps the briefs' own switch";
    EXPECT_FALSE(enable.isChecked());
}

TEST(MeetingPrepSection, RowsFollowTheAssistantAndMeetingPrepTogether)
{
    const QString automatic = QStringLiteral("Prepared automatically while Pellmoor is running.");
    const QString onOpen = QStringLiteral("Prepare a meeting when you open it.");
    struct Case {
        const char* name;
        bool assistant;
        bool meetingPrep;
        bool automatic;
        bool rowsShown;
    };
    // Rows show only when assistant and meetingPrep are both true. In the third case the assistant
    // is off: the switch stays checked because meetingPrep is true, yet the rows and both
    // preparation sentences are hidden although automatic is true.
    const Case cases[] = {
        {"both on, automatic", true, true, true, true},
        {"both on, on opening", true, true, false, true},
        {"assistant off: the switch alone, still on", false, true, true, false},
        {"meeting prep off", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.assistantEnabled = c.assistant;
        settings.meetingPrepEnabled = c.meetingPrep;
        BriefSettingsModel fixture(settings);
        fixture.changeConfiguration([&](BriefConfiguration& config) { config.automatic = c.automatic; });
        MeetingPrepSection section(SettingsPageModel::of(*fixture.model), fixture.feature());

        EXPECT_EQ(prepSwitch(section, QStringLiteral("Enable meeting prep")).isChecked(), c.meetingPrep);
        EXPECT_EQ(prepSwitch(section, QStringLiteral("Click an open meeting again to show prep")).isVisibleTo(&section),
            c.rowsShown);
        EXPECT_EQ(prepTextShown(section, QStringLiteral("Meetings that open a call on click keep that behavior.")),
            c.rowsShown);
        // At most one of the two sentences shows. With rows shown and automatic false, as in the
        // second case, it is the one about opening a meeting.
        EXPECT_EQ(prepTextShown(section, automatic), c.rowsShown && c.automatic);
        EXPECT_EQ(prepTextShown(section, onOpen), c.rowsShown && !c.automatic);
        EXPECT_FALSE(prepTextShown(section, QStringLiteral("Demo uses synthetic writers and memory only")))
            << "this build has no demo mode";
    }
}

TEST(MeetingPrepSection, SecondClickSwitchWritesOnlyItsSetting)
{
    BriefSettingsModel fixture;
    const BriefConfiguration before = fixture.feature().configuration();
    MeetingPrepSection section(SettingsPageModel::of(*fixture.model), fixture.feature());

    prepSwitch(section, QStringLiteral("Click an open meeting again to show prep")).click();

    EXPECT_FALSE(fixture.settings().repeatClickOpensMeetingPrep);
    EXPECT_TRUE(fixture.settings().meetingPrepEnabled);
    // Comparing the whole configuration catches a write to any field it compares, not just to
    // enabled.
    EXPECT_EQ(fixture.feature().configuration(), before);
}
