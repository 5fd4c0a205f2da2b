/*
 * Checks the status view of the assistant settings: its headline, its action buttons and the two
 * rows that lead to other pages. The tests build the view on a fixture model, change the feature,
 * the settings or the calendar permission behind it, and call refresh() to bring the view up to
 * date. Buttons are found by their text or accessible name and clicked as a user would. Page
 * changes come back through the callback given to the constructor.
 */
#include "SettingsViews/AssistantStatusView.h"

#include "BriefViews/AssistantReadinessTitle.h"
#include "CalendarSources/CalendarProvider.h"
#include "SettingsViews/BriefDestinationRow.h"
#include "TarnwickUnified/BriefViews/CodedFailure.h"
#include "TarnwickUnified/Briefs/TaskGate.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Matches the accessible name as well as the text, so the destination rows can be found by their
// titles like ordinary buttons. A miss records a test failure and returns null, and the message
// names the button that was looked for.
QPushButton* statusButton(QWidget& view, const QString& text)
{
    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        if (button->text() == text || button->accessibleName() == text)
            return button;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Lists the action buttons that are not hidden, in the order of the array below and not in layout
// order. All three must exist even while hidden, since statusButton() reports a failure for a
// missing one.
QStringList statusActionsShown(QWidget& view)
{
    QStringList shown;
    for (const char* text : {"Retry storage", "Connect calendar\u2026", "Check availability"}) {
        if (!statusButton(view, QString::fromUtf8(text))->isHidden())
            shown << QString::fromUtf8(text);
    }
    return shown;
}

QString statusHeadlineText(QWidget& view) { return view.findChild<AssistantReadinessTitle*>()->text(); }

} // namespace

TEST(AssistantStatusView, ScheduleCalendarAndBothRowsMoveTheWindowToTheirPages)
{
    BriefSettingsModel fixture;
    const BriefConfiguration before = fixture.feature().configuration();
    std::vector<SettingsPage> visited;
    AssistantStatusView view(fixture.model->settingsPersistence(), fixture.model->morning(), fixture.model->agentLifecycle(), fixture.feature(),
        [&](SettingsPage page) { visited.push_back(page); });
    EXPECT_TRUE(statusActionsShown(view).isEmpty()) << "calendar access granted, nothing checked";

    statusButton(view, QStringLiteral("Schedule\u2026"))->click();
    statusButton(view, QStringLiteral("Meeting prep"))->click();
    statusButton(view, QStringLiteral("Morning brief"))->click();
    // The permission is changed directly on the calendar source, and refresh() then makes the view
    // read it.
    dynamic_cast<FixedCalendarSource&>(fixture.model->calendarProvider()).permissionState = CalendarPermission::denied;
    view.refresh();
    EXPECT_EQ(statusActionsShown(view), QStringList{QStringLiteral("Connect calendar\u2026")});
    EXPECT_EQ(statusHeadlineText(view), QStringLiteral("Connect a calendar to get started"));
    statusButton(view, QStringLiteral("Connect calendar\u2026"))->click();

    // One entry for each of the four clicks, in click order, so a button that led to a wrong page
    // or called back twice would show up here.
    EXPECT_EQ(visited, (std::vector{SettingsPage::automation, SettingsPage::meetingPrep, SettingsPage::morningBrief,
                           SettingsPage::calendars}));
    EXPECT_EQ(fixture.feature().configuration(), before) << "nothing written";
}

TEST(AssistantStatusView, RetryStorageEndsThePauseAndTheSummaryFollowsInPlace)
{
    BriefSettingsModel fixture;
    AssistantStatusView view(fixture.model->settingsPersistence(), fixture.model->morning(), fixture.model->agentLifecycle(), fixture.feature(),
        [](SettingsPage) {});
    auto* headline = view.findChild<AssistantReadinessTitle*>();
    auto* meetingRow = dynamic_cast<BriefDestinationRow*>(statusButton(view, QStringLiteral("Meeting prep")));
    // Taken before the first refresh, so that the count at the end also catches widgets that were
    // added or left behind on the way.
    const int children = view.findChildren<QWidget*>().size();

    fixture.feature().setDiskPaused(true);
    view.refresh();
    EXPECT_EQ(headline->text(), QStringLiteral("Preparation needs your attention"));
    EXPECT_EQ(statusActionsShown(view), QStringList{QStringLiteral("Retry storage")});
    statusButton(view, QStringLiteral("Retry storage"))->click();
    EXPECT_FALSE(fixture.feature().diskPaused());

    // The click has already ended the pause in the feature; this refresh brings the buttons and
    // the headline in line with it.
    view.refresh();
    EXPECT_TRUE(statusActionsShown(view).isEmpty());
    EXPECT_EQ(headline->text(), QStringLiteral("Morning brief needs context sharing")) << "sharing is off";
    EXPECT_EQ(view.findChild<AssistantReadinessTitle*>(), headline);
    EXPECT_EQ(dynamic_cast<BriefDestinationRow*>(statusButton(view, QStringLiteral("Meeting prep"))), meetingRow);
    EXPECT_EQ(view.findChildren<QWidget*>().size(), children) << "updated in place, nothing rebuilt";
}

TEST(AssistantStatusView, AnUnavailableAssistantOffersTheCheckWhichWaitsForTheWorkSlot)
{
    BriefSettingsModel fixture;
    fixture.changeConfiguration([](BriefConfiguration& c) { c.allowCLI = true; });
    // Set before the view is built, so the constructor alone has to show the unavailable
    // assistant; there is no refresh() before the first checks.
    fixture.feature().setReadiness(
        {{BriefWriter::claude, BriefReadiness{.ready = false, .reason = QStringLiteral("Claude is signed out.")}}});
    AssistantStatusView view(fixture.model->settingsPersistence(), fixture.model->morning(), fixture.model->agentLifecycle(), fixture.feature(),
        [](SettingsPage) {});
    EXPECT_EQ(statusHeadlineText(view), QStringLiteral("Your assistant needs attention"));
    const auto labels = view.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
        [](QLabel* label) { return label->text() == QStringLiteral("Claude is signed out."); }));
    EXPECT_EQ(statusActionsShown(view), QStringList{QStringLiteral("Check availability")});
    QPushButton* check = statusButton(view, QStringLiteral("Check availability"));
    EXPECT_TRUE(check->isEnabled());

    // A run or an earlier check holds the feature's work slot.
    TaskGate gate;
    // With a task in the slot the button stays in view but is disabled, and it becomes usable
    // again once the slot is empty. The view is refreshed after each change because the checks
    // read the button's state right away.
    fixture.feature().setTask(gate.task());
    view.refresh();
    EXPECT_FALSE(check->isEnabled());
    gate.open();
    fixture.feature().setTask(std::nullopt);
    view.refresh();
    EXPECT_TRUE(check->isEnabled());

    // A ready writer ends the need.
    auto readiness = fixture.feature().readiness();
    // Works on a copy of the current map, so Claude stays listed as signed out. One ready writer
    // is enough to remove the action and change the headline.
    readiness[BriefWriter::apple] = BriefReadiness{.ready = true, .reason = QStringLiteral("Ready")};
    fixture.feature().setReadiness(readiness);
    view.refresh();
    EXPECT_TRUE(statusActionsShown(view).isEmpty());
    EXPECT_EQ(statusHeadlineText(view), QStringLiteral("Prepare when you need it"));
}

// The explanation of a failed check keeps the failure's codes in its
// tooltip, for whoever reports it; what it shows and what a screen reader
// speaks is the sentence.
TEST(AssistantStatusView, AFailuresCodesStayInTheTooltipAndAScreenReaderHearsTheSentence)
{
    BriefSettingsModel fixture;
    fixture.changeConfiguration([](BriefConfiguration& c) { c.allowCLI = true; });
    fixture.feature().setReadiness({{BriefWriter::claude, BriefReadiness{.ready = false, .reason = codedFailure}}});
    AssistantStatusView view(fixture.model->settingsPersistence(), fixture.model->morning(), fixture.model->agentLifecycle(), fixture.feature(),
        [](SettingsPage) {});
    QLabel* explanation = nullptr;
    // Compares the whole text, so a label that showed the codes next to the sentence would not be
    // found and the assertion below would stop the test.
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->text() == codedFailureSentence)
            explanation = label;
    ASSERT_TRUE(explanation) << "the sentence is shown";
    EXPECT_TRUE(explanation->toolTip().contains(QLatin1String("CLI_EXIT"))) << "the codes stay in the tooltip";
    // The tooltip holds the codes, so the spoken text is checked on its own to be sure that they
    // do not reach a screen reader that way.
    const QString spoken = spokenText(*explanation);
    EXPECT_FALSE(carriesCodes(spoken)) << spoken.toStdString();
    EXPECT_TRUE(spoken.contains(codedFailureSentence)) << spoken.toStdString();
}

TEST(AssistantStatusView, RowsShowTheScheduleWithTheMorningTimeInTheViewsLocale)
{
    BriefSettingsModel fixture;
    fixture.changeConfiguration([](BriefConfiguration& c) {
        c.automatic = true;
        c.allowCLI = true;
        // Minutes after midnight: 450 is 7 * 60 + 30, shown below as 07:30.
        c.morningMinutes = 450;
    });
    AssistantStatusView view(fixture.model->settingsPersistence(), fixture.model->morning(), fixture.model->agentLifecycle(), fixture.feature(),
        [](SettingsPage) {});
    // A fixed locale with a 24-hour clock makes the expected time independent of the machine. The
    // refresh that follows lets the rows format it again.
    view.setLocale(QLocale(QStringLiteral("en_GB")));
    view.refresh();
    auto value = [&](const char* row) {
        return dynamic_cast<BriefDestinationRow*>(statusButton(view, QString::fromUtf8(row)))->value();
    };
    EXPECT_EQ(value("Meeting prep"), QStringLiteral("Upcoming meetings"));
    EXPECT_EQ(value("Morning brief"), QStringLiteral("Weekdays at 07:30"));

    // Only the morning brief is switched off, so its row turns to Off while the meeting row must
    // keep its text.
    fixture.changeSettings([](Settings& s) { s.morningBriefEnabled = false; });
    view.refresh();
    EXPECT_EQ(value("Morning brief"), QStringLiteral("Off"));
    EXPECT_EQ(value("Meeting prep"), QStringLiteral("Upcoming meetings"));
}
