/*
 * Checks the Widget page and its appearance sub-page against the settings they show and write.
 * WidgetPages holds the model and builds either page over it, and it records the placement updates
 * and page changes the page asks for. The tests move real sliders, pickers and switches, then read
 * the stored settings back from the fixture. One page class serves both pages, and the accessors
 * for the other page's controls give null.
 */
#include "SettingsViews/WidgetPage.h"

#include "DomainModel/AppearanceOptions.h"
#include "SettingsViews/SettingsSwitch.h"
#include "SettingsViews/SettingsValueSlider.h"
#include "TarnwickUnified/SettingsViews/SettingsPagesFixture.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimeEdit>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Must outlive the pages made from it, since their callbacks write to its counters through `this`.
// The tests declare it first, so it is destroyed last.
struct WidgetPages {
    explicit WidgetPages(Settings settings = {}) : fixture(settings) {}

    WidgetPage::Model model()
    {
        AppModel& model = *fixture.model;
        return {.settings = model.settingsPersistence(),
            .navigation = model.navigation(),
            .subtitles = model.timelineContextSummaries(),
            .morningShortcut = model.morningShortcut()};
    }

    // A widget can be neither copied nor moved, so the page is returned as a temporary that is
    // built directly in the caller's variable.
    WidgetPage make(SettingsPage page)
    {
        SettingsServices services;
        services.updateWidgetPlacement = [this] { ++placementUpdates; };
        return WidgetPage(model(), services, page, [this](SettingsPage to) { navigatedTo.push_back(to); });
    }

    SettingsPagesModel fixture;
    int placementUpdates = 0;
    std::vector<SettingsPage> navigatedTo;
};

// Moves a slider as the user would, to `value` in the slider's own units.
void moveWidgetPageSlider(SettingsValueSlider& slider, double value)
{
    // Searches step by step because only the slider knows which value belongs to a step. Each step
    // on the way is set too, as in a drag, and the last one stands. The tolerance allows for
    // rounding in the step arithmetic.
    for (int step = slider.slider().minimum(); step <= slider.slider().maximum(); ++step) {
        slider.slider().setValue(step);
        if (std::abs(slider.value() - value) < 1e-9)
            return;
    }
    ADD_FAILURE() << "no step at " << value;
}

// Picks the row titled `title` as the user would.
void chooseInWidgetPagePicker(QComboBox& picker, const QString& title)
{
    const int index = picker.findText(title);
    // A failed ASSERT leaves only this helper, so the calling test carries on with the picker
    // unchanged.
    ASSERT_GE(index, 0) << title.toStdString();
    // Setting the index does not emit activated(), so the signal a user's choice would send
    // follows by hand.
    picker.setCurrentIndex(index);
    Q_EMIT picker.activated(index);
}

} // namespace

TEST(WidgetPage, DefaultSettingsShowTheirValues)
{
    WidgetPages pages;
    // Set before the pages are built, so that texts and times formatted with the default locale do
    // not depend on the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    WidgetPage widget(pages.model(), {}, SettingsPage::widget, {});
    EXPECT_EQ(widget.horizonSlider()->value(), 4.0);
    EXPECT_EQ(widget.horizonSlider()->maximumLabel(), QStringLiteral("4 hours"));
    EXPECT_EQ(widget.meetingTextPicker()->currentText(), QStringLiteral("Title + context"));
    EXPECT_EQ(widget.widthSlider()->value(), 380.0);
    EXPECT_TRUE(widget.alwaysOnTopSwitch()->isChecked());
    EXPECT_EQ(widget.displayPicker()->currentData().toString(), QGuiApplication::primaryScreen()->name())
        << "without a placement, the main screen";
    EXPECT_FALSE(widget.displayPicker()->currentText().isEmpty()) << "a screen without a name still has a title";
    EXPECT_EQ(widget.detailsWidthSlider(), nullptr) << "the sub-page's controls are not on this page";

    WidgetPage appearance(pages.model(), {}, SettingsPage::widgetAppearance, {});
    // The sub-page leaves out the horizon slider just as the main page leaves out the details
    // width.
    EXPECT_EQ(appearance.horizonSlider(), nullptr);
    EXPECT_EQ(appearance.detailsWidthSlider()->value(), 480.0);
    EXPECT_EQ(appearance.detailsWidthSlider()->maximumLabel(), QStringLiteral("480 pt"));
    EXPECT_EQ(appearance.timeRulerPicker()->currentText(), QStringLiteral("Bottom"));
    EXPECT_EQ(appearance.morningCutoffPicker()->time(), QTime(10, 0));
    EXPECT_EQ(appearance.blockStylePicker()->currentText(), QStringLiteral("Luminous"));
    EXPECT_EQ(appearance.blockStyleSummary()->text(), summary(MeetingBlockStyle::luminous));
    // Luminous is not one of the plain fills, so the rows that adjust them start hidden.
    EXPECT_TRUE(appearance.plainFillRows()->isHidden());
    EXPECT_FALSE(appearance.footerSwitch()->isChecked());
    QStringList hoverLabels;
    for (const auto& row : appearance.hoverSliders())
        hoverLabels << row.slider->maximumLabel();
    // One label for each hover slider, in the order of hoverSliders(). The reset test relies on
    // that order when it expects 0.65 at index 1.
    EXPECT_EQ(hoverLabels.join(' '), QStringLiteral("1.00 0.65 12.00 1.00 0.32 4.00 8.00 1.00 0.16"));
    EXPECT_EQ(appearance.glowTintPicker()->currentText(), QStringLiteral("Violet"));
    // The default locale belongs to the whole process, so it is put back for later tests. The
    // checks above are all EXPECT, so a failed one does not skip this line.
    QLocale::setDefault(QLocale::system());
}

TEST(WidgetPage, ShowAheadStoresWholeMinutesAndLabelsTheStoredHorizon)
{
    struct Case {
        double hours;
        qint64 horizon;
        const char* label;
    };
    // The slider works in hours and the setting in minutes: 4.25 hours is 255 minutes, shown as
    // "4h 15m", while a whole number of hours such as 120 minutes reads "2 hours".
    const Case cases[] = {{4.25, 255, "4h 15m"}, {2, 120, "2 hours"}, {12, 720, "12 hours"}, {6.75, 405, "6h 45m"}};
    WidgetPages pages;
    WidgetPage page = pages.make(SettingsPage::widget);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hours);
        moveWidgetPageSlider(*page.horizonSlider(), c.hours);
        EXPECT_EQ(pages.fixture.settings().horizon, c.horizon);
        EXPECT_EQ(page.horizonSlider()->maximumLabel(), QString::fromUtf8(c.label));
    }
}

TEST(WidgetPage, AStoredHorizonOutsideTheSliderShowsAtItsEndWithItsOwnLabel)
{
    Settings settings;
    settings.horizon = 30;
    WidgetPages pages(settings);
    WidgetPage page = pages.make(SettingsPage::widget);
    // 30 minutes is half an hour, below the slider's lowest value of 2 hours, so the handle rests
    // there. The label is taken from the stored setting and not from the handle, so it still tells
    // the true value.
    EXPECT_EQ(page.horizonSlider()->value(), 2.0);
    EXPECT_EQ(page.horizonSlider()->maximumLabel(), QStringLiteral("30 minutes"));
}

TEST(WidgetPage, MeetingTextRaisesPlainBlocksToTwoLines)
{
    struct Case {
        const char* name;
        MeetingBlockStyle style;
        double font;
        double height;
        bool fitDock;
        const char* choice;
        bool showTime;
        bool showContext;
        double heightAfter;
        bool fitDockAfter;
    };
    // A second line of text needs a taller plain block: 34 becomes 44 at font size 12 and 52 at
    // size 22, while 60 is already enough and stays. Fitting the dock height is turned on in all
    // three cases. "Title only" adds no line and Luminous is no plain fill, so both leave height
    // and fitting alone.
    const Case cases[] = {
        {"smooth 12", MeetingBlockStyle::smooth, 12, 34, false, "Title + time", true, false, 44, true},
        {"grain 22", MeetingBlockStyle::grain, 22, 34, false, "Title + context", false, true, 52, true},
        {"tall stays", MeetingBlockStyle::smooth, 12, 60, false, "Title + time", true, false, 60, true},
        {"title only", MeetingBlockStyle::smooth, 12, 34, false, "Title only", false, false, 34, false},
        {"native tile", MeetingBlockStyle::luminous, 12, 34, false, "Title + time", true, false, 34, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.meetingBlockStyle = c.style;
        settings.eventFontSize = c.font;
        settings.eventBlockHeight = c.height;
        settings.fitDockHeight = c.fitDock;
        // Both on reads as "Title + context"; choosing it again turns the time off.
        settings.eventShowTime = true;
        settings.eventShowContext = true;
        WidgetPages pages(settings);
        WidgetPage page = pages.make(SettingsPage::widget);
        QComboBox& picker = *page.meetingTextPicker();
        chooseInWidgetPagePicker(picker, QString::fromUtf8(c.choice));
        const Settings& after = pages.fixture.settings();
        EXPECT_EQ(after.eventShowTime, c.showTime);
        EXPECT_EQ(after.eventShowContext, c.showContext);
        EXPECT_EQ(after.eventBlockHeight, c.heightAfter);
        EXPECT_EQ(after.fitDockHeight, c.fitDockAfter);
        // The picker must show the choice after the write, which also proves that the stored pair
        // of flags maps back to the same row.
        EXPECT_EQ(picker.currentText(), QString::fromUtf8(c.choice));
    }
}

TEST(WidgetPage, MorningCutoffStopsAtTenAndStoresMinutesAfterMidnight)
{
    WidgetPages pages;
    WidgetPage page = pages.make(SettingsPage::widgetAppearance);
    QTimeEdit& cutoff = *page.morningCutoffPicker();
    EXPECT_EQ(cutoff.maximumTime(), QTime(10, 0));
    // 7:45 is stored as 7 * 60 + 45 = 465 minutes.
    cutoff.setTime(QTime(7, 45));
    EXPECT_EQ(pages.fixture.settings().morningBriefCutoffMinutes, 465);
    // A time past the maximum is pulled back by the edit itself, so 11:30 becomes 10:00 and 600
    // minutes are stored.
    cutoff.setTime(QTime(11, 30));
    EXPECT_EQ(cutoff.time(), QTime(10, 0));
    EXPECT_EQ(pages.fixture.settings().morningBriefCutoffMinutes, 600);
}

TEST(WidgetPage, ChoosingADisplayReplacesThePlacementAndReplacesTheWidget)
{
    Settings settings;
    // Every field differs from what a fresh choice stores, so an old value left behind would show
    // in the comparison below.
    settings.placement = Placement{.screenID = "gone", .right = 300, .bottom = 40, .normalizedX = 0.2, .normalizedY = 0.5};
    WidgetPages pages(settings);
    WidgetPage page = pages.make(SettingsPage::widget);
    QComboBox& display = *page.displayPicker();
    // One row for each connected screen, in the order Qt lists them, which is why row 0 is
    // compared with screens().front().
    ASSERT_EQ(display.count(), QGuiApplication::screens().size());
    ASSERT_GT(display.count(), 0);
    EXPECT_EQ(display.currentIndex(), -1) << "a screen no longer connected matches no row";
    // Building the page must not move the widget; only a choice may.
    EXPECT_EQ(pages.placementUpdates, 0);

    const QString chosen = QGuiApplication::screens().front()->name();
    chooseInWidgetPagePicker(display, display.itemText(0));
    // The old offsets and the normalized position are not carried over to the new screen: 300 and
    // 40 give way to 16 and 8, and 0.2 and 0.5 to 1 and 0.
    EXPECT_EQ(pages.fixture.settings().placement,
        (Placement{.screenID = chosen, .right = 16, .bottom = 8, .normalizedX = 1, .normalizedY = 0}));
    EXPECT_EQ(pages.placementUpdates, 1);
    EXPECT_EQ(display.currentData().toString(), chosen);
}

TEST(WidgetPage, ResetHoverRestoresTheDefaultsAndNothingElse)
{
    WidgetPages pages;
    WidgetPage page = pages.make(SettingsPage::widgetAppearance);
    // One step above its minimum takes each slider to a known place, such as -5.99 for the shadow
    // offset, so there is something for the reset to undo.
    for (const auto& row : page.hoverSliders())
        row.slider->slider().setValue(row.slider->slider().minimum() + 1);
    chooseInWidgetPagePicker(*page.glowTintPicker(), QStringLiteral("Event blue-green"));
    // The footer switch lies outside the hover appearance, so its change must survive the reset.
    page.footerSwitch()->click();
    ASSERT_NE(pages.fixture.settings().hoverAppearance, HoverAppearance{});
    EXPECT_EQ(pages.fixture.settings().hoverAppearance.glowTint, QStringLiteral("62B9BD"));
    EXPECT_DOUBLE_EQ(pages.fixture.settings().hoverAppearance.shadowOffset, -5.99);

    // Copied before the button is pressed. Only its hover part is then set to the defaults, so the
    // comparison fails if the reset touches any other setting.
    Settings before = pages.fixture.settings();
    page.resetHoverButton()->click();
    before.hoverAppearance = HoverAppearance{};
    EXPECT_EQ(pages.fixture.settings(), before);
    EXPECT_EQ(page.glowTintPicker()->currentText(), QStringLiteral("Violet"));
    EXPECT_EQ(page.hoverSliders()[1].slider->value(), 0.65);
}

TEST(WidgetPage, GlowTintMatchesItsRowsByExactText)
{
    Settings settings;
    settings.hoverAppearance.glowTint = QStringLiteral("648fe1");
    WidgetPages pages(settings);
    WidgetPage page = pages.make(SettingsPage::widgetAppearance);
    // The stored text equals no row's value, so the picker shows no choice instead of the nearest
    // tint, and the text is kept as it was.
    EXPECT_EQ(page.glowTintPicker()->currentIndex(), -1);
    EXPECT_EQ(pages.fixture.settings().hoverAppearance.glowTint, QStringLiteral("648fe1")) << "showing changes nothing";
}

TEST(WidgetPage, PlainFillRowsFollowTheBlockStyleAndKeepTheirValues)
{
    Settings settings;
    // Grain is a plain fill, so its rows show from the start. Size, corner radius and spacing are
    // set to values that can be recognised after the round trip.
    settings.meetingBlockStyle = MeetingBlockStyle::grain;
    settings.eventFontSize = 15;
    settings.eventCornerRadius = 9;
    settings.eventTextSpacing = EventTextSpacing::roomy;
    WidgetPages pages(settings);
    WidgetPage page = pages.make(SettingsPage::widgetAppearance);
    EXPECT_FALSE(page.plainFillRows()->isHidden());
    EXPECT_EQ(page.fontSlider()->maximumLabel(), QStringLiteral("15 pt"));
    EXPECT_EQ(page.cornerSlider()->maximumLabel(), QStringLiteral("9 pt"));
    EXPECT_EQ(page.gradientSlider()->maximumLabel(), QStringLiteral("Soft"));

    QComboBox& style = *page.blockStylePicker();
    // Leaving the plain fills only hides their rows. The values behind them must not be written,
    // or coming back to Grain would show others than 15, 9 and "Roomy".
    chooseInWidgetPagePicker(style, QStringLiteral("Category Inspired"));
    EXPECT_EQ(pages.fixture.settings().meetingBlockStyle, MeetingBlockStyle::categoryInspired);
    EXPECT_TRUE(page.plainFillRows()->isHidden());
    EXPECT_EQ(page.blockStyleSummary()->text(), summary(MeetingBlockStyle::categoryInspired));

    chooseInWidgetPagePicker(style, QStringLiteral("Grain"));
    EXPECT_FALSE(page.plainFillRows()->isHidden());
    EXPECT_EQ(page.fontSlider()->value(), 15.0);
    EXPECT_EQ(page.cornerSlider()->value(), 9.0);
    EXPECT_EQ(page.textSpacingPicker()->currentText(), QStringLiteral("Roomy"));
    EXPECT_EQ(pages.fixture.settings().eventFontSize, 15.0);
}

TEST(WidgetPage, NavigationButtonsMoveBetweenThePages)
{
    WidgetPages pages;
    WidgetPage widget = pages.make(SettingsPage::widget);
    WidgetPage appearance = pages.make(SettingsPage::widgetAppearance);
    const auto button = [](QWidget& page, const QString& title) {
        for (QPushButton* b : page.findChildren<QPushButton*>())
            if (b->text() == title)
                return b;
        // The cast gives this return the same type as the one in the loop, which a lambda without
        // a declared return type needs.
        return static_cast<QPushButton*>(nullptr);
    };
    ASSERT_NE(button(widget, QStringLiteral("Appearance settings…")), nullptr);
    ASSERT_NE(button(appearance, QStringLiteral("Back to Widget")), nullptr);
    button(widget, QStringLiteral("Appearance settings…"))->click();
    button(appearance, QStringLiteral("Back to Widget"))->click();
    // Both pages report to the same list, so it holds the two targets in the order the buttons
    // were pressed.
    EXPECT_EQ(pages.navigatedTo, (std::vector{SettingsPage::widgetAppearance, SettingsPage::widget}));
}
