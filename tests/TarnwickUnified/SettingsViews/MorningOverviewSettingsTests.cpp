/*
 * Checks the morning overview page inside its real host, BriefSettingsView, by flattening the
 * visible widgets into one line of text and comparing it with the expected page. Settings,
 * configuration and morning content are changed through the fixture or the page's switch, pending
 * events are then processed where the page needs them, and the text is read again. Navigation is
 * caught by a callback that records the requested pages. Some tests replace the process-wide
 * default locale to fix date and time formats and put the system locale back at the end.
 */
#include "SettingsViews/MorningOverviewSettings.h"

#include "SettingsViews/BriefSettingsView.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TarnwickUnified/SettingsViews/BriefSettingsFixture.h"
#include "AppModel/MorningFeatures.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// The overview as a reader meets it, hidden rows left out: "[x] switch",
// A button's text as it is drawn, for texts without a mnemonic: "&&" is one "&".
QString shownText(const QAbstractButton& button) { return QString(button.text()).replace(QStringLiteral("&&"), QStringLiteral("&")); }

// "(button)", "text".
QStringList overviewItems(QWidget& page)
{
    QStringList items;
    // findChildren walks the object tree parent first, in child order, so the list follows the
    // order in which widgets were added to their parents. Moving a row in that order changes the
    // expected texts.
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        // Asked relative to the page, so a row counts as hidden when it or a parent below the page
        // is hidden, whatever the state of the window around it.
        if (!widget->isVisibleTo(&page))
            continue;
        // The switch is tested before the push button and the label, so it is listed with its
        // check mark. Widgets of other kinds, and labels without text, add nothing.
        if (auto* toggle = qobject_cast<SettingsSwitch*>(widget))
            items << (toggle->isChecked() ? "[x] " : "[ ] ") + toggle->text();
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            items << QStringLiteral("(%1)").arg(shownText(*button));
        else if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty())
            items << label->text();
    }
    return items;
}

void overviewSettle()
{
    // One pass may run a handler that posts further events; the extra passes give those a turn
    // before the page is read.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The overview inside its host page, shown, with the navigation recorded.
struct OverviewPage {
    explicit OverviewPage(BriefSettingsModel& fixture)
        : view(BriefSettingsView::Model::of(*fixture.model), fixture.feature(), SettingsPage::morningBrief,
              [this](SettingsPage page) { visited.push_back(page); }, fixture.services())
    {
        view.show();
        overviewSettle();
    }
    MorningOverviewSettings& page() { return *view.findChild<MorningOverviewSettings*>(); }
    // Joined, so a failure prints the page.
    std::string items() { return overviewItems(page()).join(QStringLiteral(" | ")).toStdString(); }

    // Declared before the view, so it exists before the host can call back and is destroyed after
    // it.
    std::vector<SettingsPage> visited;
    BriefSettingsView view;
};

const QString description = QStringLiteral("A short overview of your priorities, upcoming conversations and follow-ups.");

} // namespace

TEST(MorningOverviewSettings, SwitchedOffItShowsOnlyTheSwitchItsDescriptionAndSavedBriefs)
{
    struct Case {
        const char* name;
        bool assistant;
        bool morning;
    };
    // Each case turns off one of the two settings and leaves the other on, so either alone must
    // hide the remaining rows. With the assistant off the switch still reads "[x]", because it
    // shows the morning setting by itself.
    for (const Case c : {Case{"assistant off", false, true}, Case{"morning brief off", true, false}}) {
        SCOPED_TRACE(c.name);
        BriefSettingsModel fixture;
        fixture.changeSettings([&](Settings& s) {
            s.assistantEnabled = c.assistant;
            s.morningBriefEnabled = c.morning;
        });
        OverviewPage overview(fixture);
        const QString toggle = c.morning ? "[x] Enable morning brief" : "[ ] Enable morning brief";
        EXPECT_EQ(overview.items(), QStringList({"Your day, prepared", toggle, description, "(Saved briefs…)"}).join(" | ").toStdString());
        EXPECT_FALSE(fixture.model->morning().content()) << "a load with preparation off puts nothing in place";
    }
}

TEST(MorningOverviewSettings, TheSwitchWritesTheSettingAndTheRowsFollowIt)
{
    BriefSettingsModel fixture;
    OverviewPage overview(fixture);
    // Without a calendar the page's load ends in the feature's sentence, shown at the group's foot.
    EXPECT_FALSE(fixture.morning().message().isEmpty());
    // Built afresh at each call, because the schedule text and the feature's message may differ by
    // the time the switch is on again.
    const auto on = [&] {
        QStringList items{"Your day, prepared", "[x] Enable morning brief", description, "No morning brief saved yet.",
            overview.page().scheduleText(), "(Schedule & reminders…)"};
        if (!fixture.morning().message().isEmpty())
            items << fixture.morning().message();
        items << "Make it yours" << "The default brief is ready to use. Customize it only if you want a different focus."
              << "(Customize brief…)" << "(Saved briefs…)";
        return items.join(" | ").toStdString();
    };
    EXPECT_EQ(overview.items(), on());

    // The switch starts on, so one click turns it off. The stored value is checked beside the live
    // one, since the model could change without saving.
    overview.page().enabledSwitch().click();
    overviewSettle();
    EXPECT_FALSE(fixture.settings().morningBriefEnabled);
    EXPECT_FALSE(fixture.store->value().morningBriefEnabled) << "the switch persists through the model";
    EXPECT_EQ(overview.items(),
        QStringList({"Your day, prepared", "[ ] Enable morning brief", description, "(Saved briefs…)"}).join(" | ").toStdString());

    // Changed elsewhere: the page follows.
    fixture.changeSettings([](Settings& s) { s.morningBriefEnabled = true; });
    overviewSettle();
    EXPECT_EQ(overview.items(), on());
}

TEST(MorningOverviewSettings, ItsButtonsOnlyNavigate)
{
    BriefSettingsModel fixture;
    OverviewPage overview(fixture);
    const Settings before = fixture.settings();
    for (const QString text : {"Schedule & reminders…", "Customize brief…", "Saved briefs…"}) {
        // Buttons are found by the text as drawn, where "Schedule && reminders…" reads "Schedule &
        // reminders…". The clicks follow the order of the texts, and so must the recorded pages.
        for (QPushButton* button : overview.page().findChildren<QPushButton*>())
            if (shownText(*button) == text)
                button->click();
    }
    // "&" is shown as written, not taken as the mnemonic of the letter after it.
    for (const QPushButton* button : overview.page().findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty());
    }
    EXPECT_EQ(overview.visited,
        (std::vector{SettingsPage::automation, SettingsPage::briefCustomization, SettingsPage::briefHistory}));
    // Compared as a whole, so a button that changed a setting on its way to another page would
    // fail here.
    EXPECT_EQ(fixture.settings(), before);
}

TEST(MorningOverviewSettings, TheStatusPutsARunningRefreshFirstAndCountsAPlaceholderAsNothingSaved)
{
    BriefSettingsModel fixture;
    OverviewPage overview(fixture);
    const auto status = [&] {
        const QStringList items = overviewItems(overview.page());
        // Heading, switch and description take places 0 to 2, so the status starts at 3. A saved
        // brief adds its date as a second item after "Last prepared"; the other states are a
        // single sentence.
        return items.mid(3, items[3] == QStringLiteral("Last prepared") ? 2 : 1).join(QStringLiteral(" | ")).toStdString();
    };
    // The page's load put the placeholder in place.
    ASSERT_TRUE(fixture.model->morning().content());
    EXPECT_TRUE(fixture.model->morning().content()->isPlaceholder);
    EXPECT_EQ(status(), "No morning brief saved yet.");

    MorningContentSnapshot prepared = MorningContentSnapshot::placeholder(TimelineModel::start);
    // The flag is what separates a saved brief from the placeholder; with it left set, the page
    // would still say that nothing is saved.
    prepared.isPlaceholder = false;
    prepared.generatedAt = TimelineModel::start - 3600;
    fixture.model->morning().setContent(prepared);
    overviewSettle();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // Changing the default locale sends no signal to the page, which may already have written the
    // date in the old format, so it is refreshed by hand.
    overview.page().refresh();
    EXPECT_EQ(status(), "Last prepared | 10 Mar 2025, 08:00");

    // Busy wins even over a saved brief.
    fixture.morning().setBusy(true);
    EXPECT_EQ(status(), "Preparing your morning brief…");
    fixture.morning().setBusy(false);
    fixture.model->morning().setContent(std::nullopt);
    EXPECT_EQ(status(), "No morning brief saved yet.");
    // The default locale belongs to the whole process, so later tests would inherit the British
    // one.
    QLocale::setDefault(QLocale::system());
}

TEST(MorningOverviewSettings, TheScheduleNoteNamesTheMorningTimeInTheModelsZoneOrSaysAutomaticIsOff)
{
    // Set before the page is built, because the schedule note is formatted while the page is being
    // set up.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    BriefSettingsModel fixture;
    // Midnight in New York is not midnight in UTC: the time is the zone's own.
    fixture.model->systemTimeZoneChanged(QTimeZone("America/New_York"));
    fixture.changeConfiguration([](BriefConfiguration& c) {
        c.automatic = true;
        // Minutes after midnight: 435 is 7 × 60 + 15, shown as 07:15.
        c.morningMinutes = 435;
    });
    OverviewPage overview(fixture);
    // Looks the label up by object name at each call, so the note is read from the page as it
    // stands then.
    const auto note = [&] { return overview.page().findChild<QLabel*>(QStringLiteral("morningSchedule"))->text(); };
    EXPECT_EQ(note(), QStringLiteral("Prepared on weekdays at 07:15 while Pellmoor is running."));

    fixture.changeConfiguration([](BriefConfiguration& c) { c.automatic = false; });
    overviewSettle();
    EXPECT_EQ(note(),
        QStringLiteral("Automatic preparation is off. You can still request a brief from the Morning brief window."));
    QLocale::setDefault(QLocale::system());
}
